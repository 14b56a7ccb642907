// The monitoring's side of a metrics endpoint for the tests: one HTTP/1.1
// request over a fresh connection, the whole answer read until the server
// closes, every blocking call bounded by a time-out; a sample's value; and
// Prometheus's own check of a page.
#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

struct THttpReply {
  bool Connected = false;
  int Status = 0;       // 0: no status line came (refused, closed, garbled)
  std::string Headers;  // the header lines as received
  std::string Body;
};

// method and path as sent ("GET", "/metrics"); source as for ConnectTo
// (e.g. "127.0.0.2", or "::1" to reach the port over IPv6).
THttpReply HttpRequest(int port, const std::string& method,
                       const std::string& path, const char* source = nullptr,
                       double timeoutSeconds = 10);

inline THttpReply ScrapeMetrics(int port, const char* source = nullptr) {
  return HttpRequest(port, "GET", "/metrics", source);
}

// The value of the sample written exactly as series (name and labels, as
// the page writes them), or -1 when the page has no such line.
double SampleValue(const std::string& page, const std::string& series);

// `promtool check metrics` on the page (kept in dir): its exit code, and
// what it said on either output (nothing when the page is clean).
TProgramRun PromtoolCheck(const TTempDir& dir, const std::string& page);
