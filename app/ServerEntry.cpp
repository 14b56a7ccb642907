#include "app/ServerEntry.h"

#include <functional>
#include <memory>
#include <mutex>

#include "app/ServerStart.h"
#include "app/WindowFace.h"
#include "core/InterfaceKind.h"
#include "core/MessageHandler.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"
#include "police/BasePolice.h"
#include "police/PoliceMessageHandler.h"

namespace {

// The same start-up as lockbridge's, but no encoder: these roles never drive
// one. install(true) puts the object in its reference, install(false) takes
// it out again; both under the reference's lock.
int RunInterface(int argc, char** argv, int kind,
                 const std::function<void(bool)>& install) {
  PrepareServerProcess();
  if (kind == kPoliceInterface)
    RegisterHandlerClass(kind, [](TInfoMemo* memo) {
      return std::make_unique<TPoliceMessageHandler>(memo);
    });
  else
    RegisterHandlerClass(kind, [](TInfoMemo* memo) {
      return std::make_unique<TMemberMessageHandler>(memo);
    });
  std::unique_ptr<TServerFace> face = FaceForDisplay(argc, argv);
  return RunRoleServer(kind, *face, install);
}

}  // namespace

int RunServer(int argc, char** argv, TBasePolice& provider) {
  return RunInterface(argc, argv, kPoliceInterface, [&provider](bool on) {
    std::lock_guard<std::mutex> lock(PoliceProviderLock);
    PoliceProvider = on ? &provider : nullptr;
  });
}

int RunServer(int argc, char** argv, TBaseMember& device) {
  return RunInterface(argc, argv, kMemberInterface, [&device](bool on) {
    std::lock_guard<std::mutex> lock(MemberCardDeviceLock);
    MemberCardDevice = on ? &device : nullptr;
  });
}
