// lockbridge: the door lock server with its window when there is a display,
// headless (exactly as lockbridged) when there is none.
#include <memory>

#include "app/ServerStart.h"
#include "app/WindowFace.h"

int main(int argc, char** argv) {
  // First, before any thread exists, so that every thread blocks the
  // signals and a signal during start-up still ends the run cleanly.
  PrepareServerProcess();
  std::unique_ptr<TServerFace> face = FaceForDisplay(argc, argv);
  return RunDoorlockServer(*face);
}
