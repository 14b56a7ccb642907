/*
 * Combines the kernel's socket table, the server's logs and its metrics page into report lines and
 * one exit status. CheckServerStatus reads the logs first, because they can supply the metrics
 * address, then looks for a listening socket, and asks for the page only when there is one. A page
 * that was read replaces the log's store state and spool depth; otherwise the log's values stand.
 * The facts come first and one verdict last, chosen by the first condition that matches.
 */
#include "lockctl/ServerStatus.h"

#include <cstdlib>
#include <fstream>

#include "base/Errors.h"
#include "base/HostPort.h"
#include "doorclient/PmsExchange.h"

namespace {

// A socket table of more than this is not read on (some 100000 sockets).
constexpr std::size_t kMaxSocketTableBytes = 16u << 20;

// Cuts the local port and the state out of each row by position. In the sample row below, the
// local field ends in 22B6, which is 8886 in base 16, and the state 0A follows the remote field,
// so port 8886 gives true. A table that cannot be opened yields no rows and so false.
bool ListeningIn(const char* table, int port) {
  std::ifstream in(table);
  std::string line;
  std::size_t read = 0;
  std::getline(in, line);  // the heading
  while (read < kMaxSocketTableBytes && std::getline(in, line)) {
    // The added 1 stands for the newline that getline drops.
    read += line.size() + 1;
    // "  0: 0100007F:22B6 00000000:0000 0A ...": local address and port in
    // hex, then the remote one, then the state (0A: listening).
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t local = line.find_first_not_of(' ', colon + 1);
    const std::size_t localEnd = line.find(' ', local);
    const std::size_t remoteEnd =
        localEnd == std::string::npos ? localEnd : line.find(' ', localEnd + 1);
    // A failed find hands npos to the next one, which then fails too, so this test also covers a
    // missing local end.
    if (local == std::string::npos || remoteEnd == std::string::npos) continue;
    // The search runs backwards from the end of the local field, so it meets the port's colon
    // first. In a field without one it would land on the colon after the row number, which lies
    // before local and is refused.
    const std::size_t portColon = line.rfind(':', localEnd);
    if (portColon == std::string::npos || portColon < local) continue;
    const long localPort =
        std::strtol(line.substr(portColon + 1, localEnd - portColon - 1).c_str(),
                    nullptr, 16);
    if (localPort == port && line.compare(remoteEnd + 1, 2, "0A") == 0)
      return true;
  }
  return false;
}

// The samples the status needs from the metrics page.
struct TMetricsRead {
  bool Read = false;
  std::string Note;  // why it was not read, or where it was read
  double SpoolDepth = 0;
  double BreakerOpen = 0;
};

// The value of an unlabelled sample, or -1 when the page has none.
double Sample(const std::string& page, const std::string& name) {
  std::size_t at = 0;
  // The space after the name passes over labelled samples, where a brace follows, and longer names
  // that merely begin alike. The line-start test passes over mentions inside comment lines.
  while ((at = page.find(name + " ", at)) != std::string::npos) {
    if (at == 0 || page[at - 1] == '\n')
      return std::strtod(page.c_str() + at + name.size() + 1, nullptr);
    at += name.size();
  }
  return -1;
}

// Read becomes true only at the very end, once both samples are found; each earlier return leaves
// it false with the reason in Note.
TMetricsRead ReadMetrics(const std::string& address,
                         std::chrono::milliseconds timeout) {
  TMetricsRead metrics;
  THostPort where;
  try {
    where = ParseHostPort(address);
  } catch (const EConfigError& e) {
    metrics.Note = std::string("MetricsAddress ") + e.what();
    return metrics;
  }
  // A page served on every address is asked for on this machine's own.
  if (where.Host == "0.0.0.0") where.Host = "127.0.0.1";
  if (where.Host == "::") where.Host = "::1";
  const std::string url = "http://" + where.Text() + "/metrics";
  // HTTP/1.0: the page ends with the connection, as the exchange reads it.
  const TExchangeResult result = ExchangeRequest(
      where.Host, where.Port,
      "GET /metrics HTTP/1.0\r\nHost: " + where.Text() + "\r\n\r\n", timeout);
  if (!result.Ok) {
    metrics.Note = url + " could not be read: " + result.Error;
    return metrics;
  }
  const std::size_t body = result.Reply.find("\r\n\r\n");
  // The prefix is 9 characters long, so the status code starts at offset 9: "HTTP/1.1 403
  // Forbidden" is noted as answered 403 Forbidden. A missing blank line also sets Note, so body is
  // a real position once the return below is passed.
  if (result.Reply.compare(0, 9, "HTTP/1.1 ") != 0 &&
      result.Reply.compare(0, 9, "HTTP/1.0 ") != 0)
    metrics.Note = url + " gave no HTTP answer";
  else if (result.Reply.compare(9, 3, "200") != 0 || body == std::string::npos)
    metrics.Note = url + " answered " +
                   result.Reply.substr(9, result.Reply.find('\r') - 9) +
                   " (is this machine in AllowedPeers?)";
  if (!metrics.Note.empty()) return metrics;
  const std::string page = result.Reply.substr(body + 4);
  metrics.SpoolDepth = Sample(page, "lockbridge_store_spool_depth");
  metrics.BreakerOpen = Sample(page, "lockbridge_store_breaker_open");
  // Sample gives -1 for a missing name, so one absent sample rejects the whole page and the log's
  // values are used.
  if (metrics.SpoolDepth < 0 || metrics.BreakerOpen < 0) {
    metrics.Note = url + " has no store samples: not lockbridge's page?";
    return metrics;
  }
  metrics.Read = true;
  metrics.Note = url;
  return metrics;
}

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool PortListening(int port) {
  return ListeningIn("/proc/net/tcp", port) ||
         ListeningIn("/proc/net/tcp6", port);
}

TServerStatus CheckServerStatus(const TStatusQuery& query) {
  TServerStatus status;
  std::vector<std::string>& lines = status.Lines;
  const std::string portText = "port " + std::to_string(query.Port);

  std::string logError;
  const TServerLogState log =
      ReadServerLogState(query.LogDir, query.Port, logError);
  // Asked once and kept, so that the report lines and the verdict cannot disagree if the server
  // stops meanwhile.
  const bool listening = PortListening(query.Port);

  if (listening) {
    lines.push_back("server: up, listening on " + portText +
                    (log.Started ? " since " + log.StartedAt + " (" +
                                       log.Version + ")"
                                 : ""));
  } else {
    lines.push_back("server: DOWN, nothing listens on " + portText +
                    (log.Stopped.empty()
                         ? ""
                         : "; the log: " + log.Stopped + " at " + log.StoppedAt));
  }

  if (!log.Started) {
    lines.push_back("log: no start-up summary for " + portText + " in " +
                    query.LogDir +
                    (logError.empty() ? "" : " (" + logError + ")"));
  } else {
    lines.push_back("encoder library: " + log.EncoderLibrary +
                    (log.Simulated
                         ? " (SIMULATED: the stand-in, no real cards are written)"
                         : " (real)"));
    if (!log.EncoderPort.empty()) lines.push_back(log.EncoderPort);
  }

  // The page says what is now; the log what was last said.
  const std::string metricsAddress =
      query.MetricsAddress.empty() ? log.MetricsAddress : query.MetricsAddress;
  TMetricsRead metrics;
  if (!metricsAddress.empty() && listening)
    metrics = ReadMetrics(metricsAddress, query.Timeout);
  // An Unknown state counts as not away here.
  bool storeAway = log.StoreState == TStoreState::Away;
  long spool = log.SpoolDepth;
  if (metrics.Read) {
    storeAway = metrics.BreakerOpen > 0;
    spool = static_cast<long>(metrics.SpoolDepth);
  }
  // The page alone is enough for these two lines, even when the log has no start-up summary.
  if (log.Started || metrics.Read) {
    std::string store = "store: ";
    // The log's wording is used only where it does not contradict the page. If the log last said
    // away but the page shows the breaker closed, the line reads reachable; if the page shows it
    // open, the log's older text is left out.
    if (metrics.Read && storeAway)
      store += "AWAY (the metrics page: writes go to the spool)";
    else if (storeAway)
      store += "AWAY: " + log.Store;
    else if (metrics.Read && log.StoreState != TStoreState::Usable)
      store += "reachable (the metrics page)";
    else
      store += log.Store;
    lines.push_back(store);
    lines.push_back("spool: " + Plural(spool, "write waits", "writes wait") +
                    " for the shared database");
  }
  lines.push_back(log.LastCardNo.empty()
                      ? "last card issued: none in the log"
                      : "last card issued: " + log.LastCardAt +
                            ", card number " + log.LastCardNo +
                            (log.LastCardRoom.empty()
                                 ? ""
                                 : ", room " + log.LastCardRoom));
  if (metricsAddress.empty())
    lines.push_back("metrics: not served (the store's state is the log's)");
  else if (listening)
    lines.push_back("metrics: " + metrics.Note +
                    (metrics.Read ? "" : "; the store's state is the log's"));

  // The order sets which problem is reported when several hold: with 3 writes in the spool and an
  // encoder port that did not open, the result is kStatusStore and "STORE BEHIND, 3 writes in the
  // spool". The store test comes before the log tests because the page can prove it without a
  // start-up summary.
  if (!listening) {
    status.ExitCode = kStatusDown;
    lines.push_back("status: DOWN");
  } else if (storeAway || spool > 0) {
    status.ExitCode = kStatusStore;
    lines.push_back(std::string("status: STORE ") +
                    (storeAway ? "AWAY" : "BEHIND") + ", " +
                    Plural(spool, "write", "writes") + " in the spool");
  } else if (log.Started && !log.EncoderPortOpened) {
    // EncoderPortOpened starts out true and means something only with a summary, hence the test of
    // Started beside it.
    status.ExitCode = kStatusEncoder;
    lines.push_back("status: ENCODER PORT NOT OPENED: card requests fail "
                    "until the server is started again");
  } else if (!log.Started) {
    status.ExitCode = kStatusUnknown;
    lines.push_back("status: UNKNOWN, up but its log cannot tell the rest");
  } else {
    status.ExitCode = kStatusHealthy;
    lines.push_back("status: healthy");
  }
  return status;
}
