// lockbridge: the door lock server with its window when there is a display,
// headless (exactly as lockbridged) when there is none.
#include <memory>
#include <optional>

#include "app/ServerStart.h"
#include "app/WindowFace.h"
#include "core/ProgramInfo.h"

namespace {

const char kUsage[] =
    "usage: lockbridge [--help | --version]\n"
    "The door lock interface server: the PMS connects over TCP ([SysOption]\n"
    "DoorlockPortNo, default 8886) and lockbridge drives the card encoder\n"
    "through libICDLL.so. Settings are read from Option.ini beside this\n"
    "program, the log is written beside it (or in the folders that\n"
    "Folders.ini beside it names); with a display it opens its window,\n"
    "without one it runs headless until SIGTERM or SIGINT.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts: a mistyped option must never start a server.
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridge", kUsage))
    return *done;
  // First, before any thread exists, so that every thread blocks the
  // signals and a signal during start-up still ends the run cleanly.
  PrepareServerProcess();
  std::unique_ptr<TServerFace> face = FaceForDisplay(argc, argv);
  return RunDoorlockServer(*face);
}
