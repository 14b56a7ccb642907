// The face of a server without a window: the service's, and lockbridge's
// when there is no display.
#pragma once

#include "app/ServerFace.h"

class THeadlessFace : public TServerFace {
 public:
  void ReportFatal(int kind, const std::string& text) override;
  int Serve(TBaseDoorlock* driver, int kind) override;
};
