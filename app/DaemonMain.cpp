// lockbridged: the door lock server as a service, without any toolkit. The
// same start-up, options, log, stores, signals and exit codes as lockbridge
// run headless; it links no Qt library, so it starts in a few milliseconds
// and nothing beside it is ever loaded as a toolkit plugin.
#include <optional>

#include "app/HeadlessFace.h"
#include "app/ServerStart.h"
#include "core/ProgramInfo.h"

namespace {

const char kUsage[] =
    "usage: lockbridged [--help | --version]\n"
    "The door lock interface server without a window, as the service runs\n"
    "it: the PMS connects over TCP ([SysOption] DoorlockPortNo, default 8886)\n"
    "and lockbridged drives the card encoder through libICDLL.so beside it.\n"
    "Option.ini, Client.db and the daily logs are beside this program, or in\n"
    "the folders that Folders.ini beside it names. Runs until SIGTERM or\n"
    "SIGINT; under systemd it reports readiness and sends the watchdog's\n"
    "heartbeat.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridged", kUsage))
    return *done;
  PrepareServerProcess();
  THeadlessFace face;
  return RunDoorlockServer(face);
}
