// One connection of the police interface: the request bytes up to the NUL
// go through the listener's framing entry into TPoliceMessageHandler; the
// bytes after it are the test provider's current guest, its twelve fields
// cut at "|" (none: no current guest), so that any field, GenderID above
// all, reaches GuestToXml. A reply with a guest must be XML.
#include <pugixml.hpp>

#include <string>

#include "base/InterfaceKind.h"
#include "net/MessageHandler.h"
#include "fuzz/DoorlockScene.h"
#include "fuzz/FuzzEntry.h"
#include "police/BasePolice.h"
#include "police/Guest.h"
#include "police/PoliceMessageHandler.h"

namespace {

class TTestProvider : public TBasePolice {
 public:
  void ShowOptionForm() override {}
  TGuest* GetGuest() override { return HasGuest ? &Guest : nullptr; }
  bool HasGuest = false;
  TGuest Guest;
};

void SetGuest(TTestProvider& provider, const std::vector<std::string>& fields) {
  provider.HasGuest = !fields.empty();
  provider.Guest = TGuest();
  std::string* slots[] = {
      &provider.Guest.RoomNo,      &provider.Guest.EnterTime,
      &provider.Guest.Extra1,      &provider.Guest.IdCardNo,
      &provider.Guest.Name,        &provider.Guest.Nationality,
      &provider.Guest.GenderID,    &provider.Guest.Extra2,
      &provider.Guest.CountryCode, &provider.Guest.ProvinceCode,
      &provider.Guest.Address,     &provider.Guest.Birthday};
  for (size_t i = 0; i < fields.size() && i < 12; ++i) *slots[i] = fields[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDoorlockScene scene;  // the log
  static TTestProvider provider;
  static const bool registered = [] {
    RegisterHandlerClass(kPoliceInterface, [](TInfoMemo* memo) {
      return std::make_unique<TPoliceMessageHandler>(memo);
    });
    PoliceProvider = &provider;
    return true;
  }();
  (void)registered;

  const std::string input(reinterpret_cast<const char*>(data), size);
  scene.Reset(false);
  SetGuest(provider, DeviceAnswers(input));
  const TServed served = scene.Serve(kPoliceInterface, input);
  scene.CheckAfterServe(served);

  if (!served.Reply.empty()) {
    pugi::xml_document reply;
    if (!reply.load_buffer(served.Reply.data(), served.Reply.size() - 1))
      FuzzFailure("police reply is not XML");
  }
  return 0;
}
