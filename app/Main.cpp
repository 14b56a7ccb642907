// lockbridge: the door lock server with its window when there is a display,
// headless (exactly as lockbridged) when there is none.
#include <memory>
#include <optional>
#include <string>

#include "app/ServerStart.h"
#include "base/AppPaths.h"
#include "gui/WindowFace.h"
#include "base/ProgramInfo.h"

namespace {

std::string Usage() {
  return "usage: lockbridge [--help | --version]\n"
         "The door lock interface server: the PMS connects over TCP\n"
         "([SysOption] DoorlockPortNo, default 8886) and lockbridge drives the\n"
         "card encoder through libICDLL.so beside it. With a display it opens\n"
         "its window; without one it runs headless, as lockbridged does, until\n"
         "SIGTERM or SIGINT.\n" +
         FoldersHelp(AppFolders(), true) +
         "exit status: 0 closed or stopped by a signal; 1 could not start or\n"
         "  serve (the reason is shown and logged); 2 a wrong argument.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything starts: a mistyped option must never start a server.
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, "lockbridge", Usage()))
    return *done;
  // First, before any thread exists, so that every thread blocks the
  // signals and a signal during start-up still ends the run cleanly.
  PrepareServerProcess();
  std::unique_ptr<TServerFace> face = FaceForDisplay(argc, argv);
  return RunDoorlockServer(*face);
}
