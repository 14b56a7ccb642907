/*
 * Each RunServer overload wraps its object in an install callback and hands it to RunInterface.
 * That settles the arguments, prepares the process, registers the message handler for the kind,
 * chooses the face and passes face and callback to RunRoleServer. The object stays the caller's:
 * only a pointer to it is published.
 */
#include "app/ServerEntry.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/ServerStart.h"
#include "gui/WindowFace.h"
#include "base/InterfaceKind.h"
#include "net/MessageHandler.h"
#include "base/ProgramInfo.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"
#include "police/BasePolice.h"
#include "police/PoliceMessageHandler.h"

namespace {

// The same start-up as lockbridge's, but no encoder: these roles never drive
// one. install(true) puts the object in its reference, install(false) takes
// it out again; both under the reference's lock.
// The program's name as it was called, for --help, --version and errors.
std::string ProgramName(int argc, char** argv) {
  const std::string path = argc > 0 && argv[0] ? argv[0] : "lockbridge";
  const std::string::size_type slash = path.rfind('/');
  // In "/opt/bin/desk" the last slash is at 8, so the name is "desk"; a path without a slash is
  // the name already.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunInterface(int argc, char** argv, int kind,
                 const std::function<void(bool)>& install) {
  const std::string program = ProgramName(argc, argv);
  const std::string usage =
      "usage: " + program + " [--help | --version]\n"
      "The " + std::string(kind == kPoliceInterface ? "police" : "member card") +
      " interface server: settings from Option.ini beside this program\n"
      "([SysOption] " + (kind == kPoliceInterface ? "PolicePortNo" : "MemberPortNo") +
      "), the log beside it; runs until SIGTERM or SIGINT.\n";
  // A value here is the exit code of a run that ends at once, before signals, handlers or a window
  // are set up.
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, program, usage))
    return *done;
  // Must come before the face is made, so that threads started from then on block the shutdown
  // signals too.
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
    TMutexLock lock(PoliceProviderLock);
    // Null on removal, so code that takes the lock afterwards finds no provider instead of a stale
    // pointer.
    PoliceProvider = on ? &provider : nullptr;
  });
}

int RunServer(int argc, char** argv, TBaseMember& device) {
  return RunInterface(argc, argv, kMemberInterface, [&device](bool on) {
    TMutexLock lock(MemberCardDeviceLock);
    MemberCardDevice = on ? &device : nullptr;
  });
}
