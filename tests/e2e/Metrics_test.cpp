// The server's metrics as the monitoring sees them: scraped after real
// cards, checked by Prometheus's own promtool, scraped by a real
// Prometheus server, behind AllowedPeers, and never in the way of a card.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "tests/support/MetricsScrape.h"
#include "tests/support/PrometheusUnderTest.h"
#include "tests/support/ServerUnderTest.h"

namespace {

// A door lock server with the store and records on, its metrics on a port
// of their own; extraSysOption goes into [SysOption] as well.
struct TMetricsServer {
  explicit TMetricsServer(const std::string& extraSysOption = "")
      : MetricsPort(FreePort()), Server([&] {
          TServerSetup setup;
          setup.CopyClientDb = true;
          setup.DoorlockOptionLines =
              "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
          setup.SysOptionLines = "MetricsAddress=127.0.0.1:" +
                                 std::to_string(MetricsPort) + "\n" +
                                 extraSysOption;
          return setup;
        }()) {}

  std::string Scrape(const char* source = nullptr) const {
    const THttpReply reply = ScrapeMetrics(MetricsPort, source);
    EXPECT_EQ(reply.Status, 200) << Server.Stderr();
    return reply.Body;
  }

  int MetricsPort;
  TServerUnderTest Server;
};

TEST(Metrics, ScrapeAfterCardsCountsThemAndPassesPromtool) {
  TMetricsServer metrics;
  ASSERT_TRUE(metrics.Server.Start());
  ASSERT_EQ(metrics.Server.EncoderSim({"put"}).ExitCode, 0);
  const TWireReply issued = metrics.Server.Send(IssueCardForRoom(203) + '\0');
  ASSERT_NE(issued.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos)
      << issued.Bytes;
  metrics.Server.Send(kReadCard);

  const std::string page = metrics.Scrape();
  const struct {
    const char* Series;
    double AtLeast;
  } expected[] = {
      {"lockbridge_build_info{version=\"" LOCKBRIDGE_VERSION "\"}", 1},
      {"lockbridge_requests_total{type=\"IssueCard\",code=\"200\"}", 1},
      {"lockbridge_requests_total{type=\"ReadCard\",code=\"200\"}", 1},
      {"lockbridge_request_duration_seconds_count{type=\"IssueCard\"}", 1},
      {"lockbridge_encoder_calls_total{operation=\"IssueCard\",outcome=\"done\"}", 1},
      {"lockbridge_encoder_call_duration_seconds_count{operation=\"IssueCard\"}", 1},
      {"lockbridge_encoder_host_restarts_total", 0},
      {"lockbridge_store_writes_total{outcome=\"written\"}", 2},
      {"lockbridge_store_spool_depth", 0},
      {"lockbridge_store_breaker_open", 0},
      {"lockbridge_store_last_write_timestamp_seconds", 1.7e9},
      {"lockbridge_connections_open", 0},
      {"lockbridge_connections_refused_total", 0},
      {"lockbridge_connections_closed_total{reason=\"deadline\"}", 0},
  };
  for (const auto& e : expected)
    EXPECT_GE(SampleValue(page, e.Series), e.AtLeast) << e.Series << "\n" << page;
  EXPECT_EQ(SampleValue(page, "lockbridge_requests_total{type=\"IssueCard\",code=\"200\"}"), 1);

  const TProgramRun check = PromtoolCheck(metrics.Server.Dir(), page);
  EXPECT_EQ(check.ExitCode, 0) << check.Out;
  EXPECT_EQ(check.Out, "") << "promtool's lint has findings";
}

// An encoder host that dies in a call: the call failed, the request was
// answered 500, and the new host counts as a restart.
TEST(Metrics, EncoderHostThatDiesCountsAsARestart) {
  TMetricsServer metrics;
  ASSERT_TRUE(metrics.Server.Start());
  ASSERT_EQ(metrics.Server.EncoderSim({"fail", "read", "crash"}).ExitCode, 0);
  EXPECT_NE(metrics.Server.Send(kReadCard).Bytes.find("<ResultCode>500</ResultCode>"),
            std::string::npos);
  const std::string page = metrics.Scrape();
  EXPECT_EQ(SampleValue(page, "lockbridge_encoder_host_restarts_total"), 1) << page;
  EXPECT_EQ(SampleValue(page, "lockbridge_encoder_calls_total{operation=\"ReadCard\","
                              "outcome=\"failed\"}"),
            1)
      << page;
  EXPECT_EQ(SampleValue(page, "lockbridge_requests_total{type=\"ReadCard\",code=\"500\"}"),
            1)
      << page;
}

TEST(Metrics, RealPrometheusScrapesTheServer) {
  TMetricsServer metrics;
  ASSERT_TRUE(metrics.Server.Start());
  TPrometheusUnderTest prometheus("lockbridge", metrics.MetricsPort);
  std::string why;
  EXPECT_TRUE(prometheus.WaitUntilUp(why)) << why;
  const std::string built = prometheus.Query("lockbridge_build_info");
  EXPECT_NE(built.find("\"version\":\"" LOCKBRIDGE_VERSION "\""),
            std::string::npos)
      << built;
}

TEST(Metrics, AllowedPeersGuardsTheMetricsAndRefusalsAreCounted) {
  TMetricsServer metrics("AllowedPeers=127.0.0.2\n");
  ASSERT_TRUE(metrics.Server.Start());
  // A PMS connection from an address not allowed, closed at once.
  EXPECT_EQ(ExchangeFrom("127.0.0.1", metrics.Server.Port(), kReadCard).Bytes, "");
  EXPECT_EQ(ScrapeMetrics(metrics.MetricsPort, "127.0.0.1").Status, 0);
  const std::string page = metrics.Scrape("127.0.0.2");
  EXPECT_EQ(SampleValue(page, "lockbridge_connections_refused_total"), 1) << page;
}

TEST(Metrics, MalformedMetricsAddressStopsStartUpNamingIt) {
  TServerSetup setup;
  setup.SysOptionLines = "MetricsAddress=monitoring.example:9808\n";
  TServerUnderTest server(setup);
  server.Launch();
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_NE(server.Stderr().find("[SysOption] MetricsAddress: "
                                 "\"monitoring.example\" is not an IPv4 or "
                                 "IPv6 address"),
            std::string::npos)
      << server.Stderr();
}

// Cards matter more than the page: a metrics port taken by another
// program is told, and the server serves cards without the page.
TEST(Metrics, TakenMetricsPortIsToldAndCardsAreStillServed) {
  TMetricsServer metrics;
  TPortHold taken(metrics.MetricsPort, TPortHold::kListening);
  ASSERT_TRUE(taken.Held());
  ASSERT_TRUE(metrics.Server.Start());
  EXPECT_NE(metrics.Server.Stderr().find(
                "warning: Could not serve the metrics at 127.0.0.1:" +
                std::to_string(metrics.MetricsPort)),
            std::string::npos)
      << metrics.Server.Stderr();
  EXPECT_NE(metrics.Server.Send(kReadCard).Bytes.find("</DoorResponse>"),
            std::string::npos);
}

// Scrapers that connect and never finish, far beyond the endpoint's caps,
// while the PMS issues cards: every card is answered, and once they are
// gone the page is served again.
TEST(Metrics, SlowAndFloodingScrapersDoNotHoldUpCards) {
  TMetricsServer metrics;
  ASSERT_TRUE(metrics.Server.Start());
  std::vector<int> stalled;
  for (int i = 0; i < 40; ++i) {
    const int fd = ConnectTo(metrics.MetricsPort, 5);
    if (fd < 0) continue;
    send(fd, "GET /metrics HTTP/1.1\r\nHost: x\r\n", 32, MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  // A reader that asks for the page and never reads it.
  const int neverReads = ConnectTo(metrics.MetricsPort, 5, "127.0.0.9");
  const std::string ask = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; neverReads >= 0 && i < 50; ++i)
    send(neverReads, ask.data(), ask.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

  for (int room = 301; room <= 303; ++room) {
    ASSERT_EQ(metrics.Server.EncoderSim({"put"}).ExitCode, 0);
    const TWireReply reply = metrics.Server.Send(IssueCardForRoom(room) + '\0');
    EXPECT_FALSE(reply.TimedOut);
    EXPECT_NE(reply.Bytes.find("<ResultCode>200</ResultCode>"), std::string::npos)
        << reply.Bytes;
  }
  for (const int fd : stalled) close(fd);
  if (neverReads >= 0) close(neverReads);
  std::string page;
  EXPECT_TRUE(WaitUntil([&] {
    page = ScrapeMetrics(metrics.MetricsPort).Body;
    return !page.empty();
  }));
  EXPECT_EQ(SampleValue(page, "lockbridge_requests_total{type=\"IssueCard\",code=\"200\"}"), 3)
      << page;
}

}  // namespace

namespace {

// The alerting rules the operator's guide gives are rules Prometheus
// loads, over metrics the server shows.
TEST(Metrics, TheGuidesAlertingRulesPassPromtool) {
  const std::string guide =
      ReadWholeFile(LOCKBRIDGE_SOURCE_DIR "/docs/operators-guide.md");
  const size_t start = guide.find("groups:\n  - name: lockbridge");
  ASSERT_NE(start, std::string::npos);
  const std::string rules = guide.substr(start, guide.find("```", start) - start);
  const TTempDir dir;
  WriteWholeFile(dir.File("rules.yml"), rules);
  const TProgramRun check =
      RunProgram("/usr/bin/promtool", {"check", "rules", dir.File("rules.yml")});
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
  EXPECT_NE(check.Out.find("SUCCESS: 3 rules found"), std::string::npos)
      << check.Out;
  for (const char* metric :
       {"lockbridge_encoder_host_restarts_total", "lockbridge_store_spool_depth",
        "lockbridge_fias_link_up"})
    EXPECT_NE(rules.find(metric), std::string::npos) << metric;
}

}  // namespace
