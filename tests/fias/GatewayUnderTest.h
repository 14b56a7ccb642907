// lockbridge-fias as the tests run it: a copy in a scratch directory with
// an Option.ini of the test's making, started headless as a child process.
#pragma once

#include <memory>
#include <string>

#include "tests/support/ServerUnderTest.h"

class TGatewayUnderTest {
 public:
  // fiasLines go into [Fias] after PmsHost and PmsPort; doorlockPort is
  // [SysOption] DoorlockPortNo (the lockbridge of every coder when there is
  // no KeyCoders line); sysOptionLines go into [SysOption] after it.
  TGatewayUnderTest(int pmsPort, int doorlockPort,
                    const std::string& fiasLines = "",
                    const std::string& sysOptionLines = "");

  void Launch() { FProcess->Launch(); }
  int Stop() { return FProcess->Stop(); }
  std::optional<int> WaitForExit() { return FProcess->WaitForExit(); }
  const TTempDir& Dir() const { return FProcess->Dir(); }
  std::string Stderr() const { return FProcess->Stderr(); }
  // The gateway's own daily log.
  std::string Log() const;

 private:
  std::unique_ptr<TServerUnderTest> FProcess;
};
