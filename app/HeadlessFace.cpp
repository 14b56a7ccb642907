#include "app/HeadlessFace.h"

#include <iostream>

#include "app/HeadlessRunner.h"

void THeadlessFace::ReportFatal(int, const std::string& text) {
  std::cerr << "lockbridge: " << text << std::endl;
}

int THeadlessFace::Serve(TBaseDoorlock* driver, int kind) {
  return RunHeadless(driver, kind);
}
