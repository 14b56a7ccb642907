// The metrics endpoint over real sockets: what it serves, to whom, and
// the bounds that keep scrapers from holding it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <thread>
#include <vector>

#include "base/Errors.h"
#include "metrics/MetricsEndpoint.h"
#include "tests/support/MetricsScrape.h"
#include "tests/support/WireClient.h"

namespace {

const char kPage[] = "# HELP x_up Up.\n# TYPE x_up gauge\nx_up 1\n";

std::unique_ptr<TMetricsEndpoint> Serving(const std::string& host,
                                          const std::string& allowedPeers = "",
                                          TMetricsEndpointLimits limits = {}) {
  auto endpoint = std::make_unique<TMetricsEndpoint>(
      THostPort{host, 0}, allowedPeers, [] { return std::string(kPage); },
      limits);
  endpoint->Start();
  return endpoint;
}

TEST(MetricsEndpoint, ServesThePageInTheTextFormat) {
  const auto endpoint = Serving("127.0.0.1");
  ASSERT_GT(endpoint->BoundPort(), 0);
  const THttpReply reply = ScrapeMetrics(endpoint->BoundPort());
  EXPECT_EQ(reply.Status, 200);
  EXPECT_NE(reply.Headers.find("Content-Type: text/plain; version=0.0.4; "
                               "charset=utf-8"),
            std::string::npos)
      << reply.Headers;
  EXPECT_EQ(reply.Body, kPage);
}

TEST(MetricsEndpoint, ServesOverIpv6) {
  const auto endpoint = Serving("::1");
  EXPECT_EQ(ScrapeMetrics(endpoint->BoundPort(), "::1").Body, kPage);
}

// "::" is every address of both families, as for the PMS port: an IPv4
// scraper is served, and AllowedPeers still reads it as IPv4.
TEST(MetricsEndpoint, TheUnspecifiedIpv6AddressServesIpv4Too) {
  const auto everyone = Serving("::");
  EXPECT_EQ(ScrapeMetrics(everyone->BoundPort(), "127.0.0.1").Body, kPage);
  EXPECT_EQ(ScrapeMetrics(everyone->BoundPort(), "::1").Body, kPage);
  const auto some = Serving("::", "127.0.0.2");
  EXPECT_EQ(ScrapeMetrics(some->BoundPort(), "127.0.0.2").Status, 200);
  EXPECT_EQ(ScrapeMetrics(some->BoundPort(), "127.0.0.1").Status, 0);
}

TEST(MetricsEndpoint, AnswersNothingButGetMetrics) {
  const auto endpoint = Serving("127.0.0.1");
  const struct {
    const char* Method;
    const char* Path;
    int Status;
  } cases[] = {
      {"GET", "/", 404},          {"GET", "/metrics/", 404},
      {"GET", "/metrics?x", 200},  // the query is not part of the path
      {"POST", "/metrics", 405},  {"PUT", "/metrics", 405},
      {"DELETE", "/metrics", 405},
  };
  for (const auto& c : cases) {
    const THttpReply reply =
        HttpRequest(endpoint->BoundPort(), c.Method, c.Path);
    EXPECT_EQ(reply.Status, c.Status) << c.Method << " " << c.Path;
    if (c.Status != 200) {
      EXPECT_EQ(reply.Body.find("x_up"), std::string::npos) << c.Path;
    }
  }
}

TEST(MetricsEndpoint, AdmitsOnlyAllowedPeers) {
  const auto endpoint = Serving("0.0.0.0", "127.0.0.2, 127.0.0.3/32");
  const int port = endpoint->BoundPort();
  const THttpReply refused = ScrapeMetrics(port, "127.0.0.1");
  EXPECT_EQ(refused.Status, 0);
  EXPECT_TRUE(refused.Body.empty());
  EXPECT_EQ(ScrapeMetrics(port, "127.0.0.2").Status, 200);
  EXPECT_EQ(ScrapeMetrics(port, "127.0.0.3").Status, 200);
}

TEST(MetricsEndpoint, MalformedAllowedPeersIsAConfigError) {
  EXPECT_THROW(TMetricsEndpoint(THostPort{"127.0.0.1", 0}, "10.0.0.300",
                                [] { return std::string(); }),
               EConfigError);
}

TEST(MetricsEndpoint, TakenPortIsAnErrorNamingTheAddress) {
  const auto first = Serving("127.0.0.1");
  TMetricsEndpoint second(THostPort{"127.0.0.1", first->BoundPort()}, "",
                          [] { return std::string(); });
  try {
    second.Start();
    FAIL() << "started on a taken port";
  } catch (const ESocketError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("127.0.0.1:" + std::to_string(first->BoundPort())),
              std::string::npos)
        << error.what();
  }
}

// Connections that never finish their request hold a place each until
// the idle time-out; beyond the per-address cap that address is turned
// away while another is still served, and once they are closed for their
// silence the address is served again.
TEST(MetricsEndpoint, SilentConnectionsAreCappedPerAddressAndTimedOut) {
  TMetricsEndpointLimits limits;
  limits.ConnectionsPerPeer = 2;
  limits.IdleTimeoutSeconds = 1;
  const auto endpoint = Serving("0.0.0.0", "", limits);
  const int port = endpoint->BoundPort();
  std::vector<int> silent;
  for (int i = 0; i < 2; ++i) {
    const int fd = ConnectTo(port, 15, "127.0.0.4");
    ASSERT_GE(fd, 0);
    send(fd, "GET /met", 8, MSG_NOSIGNAL);
    silent.push_back(fd);
  }
  EXPECT_EQ(ScrapeMetrics(port, "127.0.0.4").Status, 0);
  EXPECT_EQ(ScrapeMetrics(port, "127.0.0.5").Status, 200);
  for (const int fd : silent) {
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "not closed for its silence";
    close(fd);
  }
  // The library forgets a closed connection's place a moment after closing
  // it: the address is served again within a bounded wait.
  int status = 0;
  for (int i = 0; i < 100 && status != 200; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = ScrapeMetrics(port, "127.0.0.4").Status;
  }
  EXPECT_EQ(status, 200);
}

// Whether the server has closed fd (nothing read is lost: none is sent).
bool ClosedByServer(int fd) {
  char byte;
  const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A scraper that trickles its headers a byte at a time is never idle, so
// the idle time-out does not end it: the deadline for the headers does,
// while a scrape that sends at once is served meanwhile.
TEST(MetricsEndpoint, TricklingHeadersAreCutAtTheirDeadline) {
  TMetricsEndpointLimits limits;
  limits.Connections = 3;
  limits.ConnectionsPerPeer = 2;
  limits.IdleTimeoutSeconds = 10;
  limits.HeaderDeadlineSeconds = 1;
  const auto endpoint = Serving("0.0.0.0", "", limits);
  const int port = endpoint->BoundPort();
  std::vector<int> tricklers;
  for (int i = 0; i < 2; ++i) {
    const int fd = ConnectTo(port, 15, "127.0.0.4");
    ASSERT_GE(fd, 0);
    tricklers.push_back(fd);
  }
  const std::string headers = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
  bool scraped = false;
  std::size_t sent = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < giveUp) {
    bool allClosed = true;
    for (const int fd : tricklers) {
      if (ClosedByServer(fd)) continue;
      allClosed = false;
      const char byte = sent < headers.size() ? headers[sent] : 'x';
      send(fd, &byte, 1, MSG_NOSIGNAL);
    }
    ++sent;
    if (!scraped) scraped = ScrapeMetrics(port, "127.0.0.5").Status == 200;
    if (allClosed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(scraped);
  for (const int fd : tricklers) {
    EXPECT_TRUE(ClosedByServer(fd)) << "a trickler outlived its deadline";
    close(fd);
  }
}

}  // namespace
