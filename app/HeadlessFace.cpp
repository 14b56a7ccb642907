/*
 * Sends a fatal error to standard error under the program's name and leaves serving to
 * RunHeadless, which fills in FStopCause.
 */
#include "app/HeadlessFace.h"

#include <errno.h>  // program_invocation_short_name
#include <iostream>

#include "app/HeadlessRunner.h"

void THeadlessFace::ReportFatal(int, const std::string& text) {
  std::cerr << program_invocation_short_name << ": " << text << std::endl;
}

int THeadlessFace::Serve(TBaseDoorlock* driver, int kind) {
  return RunHeadless(driver, kind, &FStopCause);
}
