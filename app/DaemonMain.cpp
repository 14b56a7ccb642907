// lockbridged: the door lock server as a service, without any toolkit. The
// same start-up, options, log, stores, signals and exit codes as lockbridge
// run headless; it links no Qt library, so it starts in a few milliseconds
// and nothing beside it is ever loaded as a toolkit plugin.
#include "app/HeadlessFace.h"
#include "app/ServerStart.h"

int main() {
  PrepareServerProcess();
  THeadlessFace face;
  return RunDoorlockServer(face);
}
