// A real Prometheus server for the tests: started on a free loopback port
// with its storage in a scratch directory, scraping one target every
// second, asked through its HTTP API. Killed with the object.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

class TPrometheusUnderTest {
 public:
  // Scrapes 127.0.0.1:targetPort/metrics as job.
  TPrometheusUnderTest(const std::string& job, int targetPort);

  // Waits (up to 90 s: Prometheus starts in a few seconds on a loaded
  // machine) until up{job=...} is 1 for the target; false when it never
  // is, with the last answer and Prometheus's output in why.
  bool WaitUntilUp(std::string& why);
  // The API's answer to an instant query (JSON), e.g. "lockbridge_build_info".
  std::string Query(const std::string& expression) const;

 private:
  std::string FJob;
  TTempDir FDir;
  int FPort;
  TChildProcess FProcess;
};
