/*
 * Runs Prometheus against one target and questions it over HTTP. The constructor writes the
 * configuration, then starts the process without waiting for it; WaitUntilUp() polls through
 * Query() until a scrape has succeeded, so a test calls it before relying on other queries.
 */
#include "tests/support/PrometheusUnderTest.h"

#include <cctype>

#include "tests/support/MetricsScrape.h"
#include "tests/support/ServerUnderTest.h"

namespace {

// The characters of a PromQL expression that a query string needs escaped.
std::string UrlEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned bytes keep isalnum defined and the shift a valid index for non-ASCII text. For
  // example, '{' is 0x7B and becomes %7B.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

}  // namespace

TPrometheusUnderTest::TPrometheusUnderTest(const std::string& job,
                                           int targetPort)
    : FJob(job), FPort(FreePort()) {
  // Prometheus refuses a scrape timeout longer than the interval, so the two have to change
  // together.
  WriteWholeFile(FDir.File("prometheus.yml"),
                 "global:\n"
                 "  scrape_interval: 1s\n"
                 "  scrape_timeout: 1s\n"
                 "scrape_configs:\n"
                 "  - job_name: " + job + "\n"
                 "    static_configs:\n"
                 "      - targets: ['127.0.0.1:" +
                     std::to_string(targetPort) + "']\n");
  FProcess.Start("/usr/bin/prometheus",
                 {"prometheus", "--config.file=" + FDir.File("prometheus.yml"),
                  "--storage.tsdb.path=" + FDir.File("data"),
                  "--web.listen-address=127.0.0.1:" + std::to_string(FPort)},
                 {}, FDir.File("prometheus.out"), FDir.File("prometheus.err"));
}

std::string TPrometheusUnderTest::Query(const std::string& expression) const {
  return HttpRequest(FPort, "GET",
                     "/api/v1/query?query=" + UrlEncoded(expression), nullptr, 5)
      .Body;
}

bool TPrometheusUnderTest::WaitUntilUp(std::string& why) {
  std::string answer;
  // up is 1 once a scrape of the target succeeded, 0 after a failed one.
  const bool up = WaitUntil(
      [&] {
        answer = Query("up{job=\"" + FJob + "\"}");
        // A sample's value comes as [time,"1"], so this matches the value alone; before the first
        // scrape the result list is empty and the wait goes on.
        return answer.find("\"1\"]") != std::string::npos;
      },
      90);
  why = answer + "\n" + ReadWholeFile(FDir.File("prometheus.err"));
  return up;
}
