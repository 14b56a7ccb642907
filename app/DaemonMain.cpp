// lockbridged: the door lock server as a service, without any toolkit. The
// same start-up, options, log, stores, signals and exit codes as lockbridge
// run headless; it links no Qt library, so it starts in a few milliseconds
// and nothing beside it is ever loaded as a toolkit plugin.
#include <optional>
#include <string>

#include "app/HeadlessFace.h"
#include "app/ServerStart.h"
#include "base/AppPaths.h"
#include "base/ProgramInfo.h"

namespace {

// With this installation's folders, so that an operator reading it on the
// server sees where the files are.
std::string Usage() {
  return "usage: lockbridged [--help | --version]\n"
         "The door lock interface server without a window, as the service\n"
         "runs it: the PMS connects over TCP ([SysOption] DoorlockPortNo,\n"
         "default 8886) and lockbridged drives the card encoder through\n"
         "libICDLL.so beside it, run by lockbridge-encoder-host (beside it too).\n" +
         FoldersHelp(AppFolders(), true) +
         "user: the service runs it as the system user lockbridge (group\n"
         "  dialout for the encoder's serial port); it needs no privilege, only\n"
         "  write access to the State and Logs folders, and reads Option.ini.\n"
         "Runs until SIGTERM or SIGINT; under systemd it reports readiness and\n"
         "sends the watchdog's heartbeat.\n"
         "exit status: 0 stopped by SIGTERM or SIGINT; 1 could not start or\n"
         "  serve (a taken port, a wrong setting, a missing encoder library or\n"
         "  function: the reason is on standard error and in the log); 2 a\n"
         "  wrong argument.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridged", Usage()))
    return *done;
  PrepareServerProcess();
  THeadlessFace face;
  return RunDoorlockServer(face);
}
