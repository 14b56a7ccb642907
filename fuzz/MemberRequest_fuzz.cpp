// One connection of the member card interface: the request bytes up to the
// NUL go through the listener's framing entry into TMemberMessageHandler;
// the bytes after it are what the test device reads from a card (card
// number, password, expiry date, guest name, score, cut at "|"; none: no
// card, the read fails). Writes succeed when the card number is not empty.
#include <string>
#include <vector>

#include "base/InterfaceKind.h"
#include "net/MessageHandler.h"
#include "fuzz/DoorlockScene.h"
#include "fuzz/FuzzEntry.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"

namespace {

class TTestDevice : public TBaseMember {
 public:
  void ShowOptionForm() override {}
  bool OpenPort() override { return true; }
  bool ClosePort() override { return true; }
  void Beep() override {}
  bool WriteCardData(std::string CardNo, std::string, std::string,
                     std::string, int) override {
    return !CardNo.empty();
  }
  bool ReadCardData(bool, const char*& CardNo, const char*& Password,
                    const char*& ExpireDate, const char*& GuestName,
                    const char*& Score, int) override {
    if (Card.empty()) return false;
    const char** slots[] = {&CardNo, &Password, &ExpireDate, &GuestName,
                            &Score};
    // Fewer fields than slots: the rest stay null, as a device may leave them.
    for (size_t i = 0; i < Card.size() && i < 5; ++i)
      *slots[i] = Card[i].c_str();
    return true;
  }
  std::vector<std::string> Card;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDoorlockScene scene;  // the log
  static TTestDevice device;
  static const bool registered = [] {
    RegisterHandlerClass(kMemberInterface, [](TInfoMemo* memo) {
      return std::make_unique<TMemberMessageHandler>(memo);
    });
    MemberCardDevice = &device;
    return true;
  }();
  (void)registered;

  const std::string input(reinterpret_cast<const char*>(data), size);
  scene.Reset(false);
  device.Card = DeviceAnswers(input);
  scene.CheckAfterServe(scene.Serve(kMemberInterface, input));
  return 0;
}
