/*
 * Registers the server's metrics in the process's registry and turns each event reported by the
 * request, encoder and store code into counts, gauge settings and durations. The first use of
 * Metrics() registers everything and keeps references to the results, which the Note functions
 * then use from whatever thread calls them. Connection figures take another path: they stay in
 * ListenerCounters and are read when the page is rendered. Text that comes from a request is
 * reduced to a bounded set of label values before it selects a series.
 */
#include "metrics/ServerMetrics.h"

#include <chrono>

#include "net/ListenerCounters.h"
#include "metrics/MetricsRegistry.h"

namespace {

// Upper bounds in seconds, ascending. This vector and the next are filled during static
// initialisation, so the first Metrics() call must come after that.
const std::vector<double> kRequestSeconds = {0.01, 0.025, 0.05, 0.1, 0.25,
                                             0.5,  1,     2.5,  5,   10,  30};
const std::vector<double> kEncoderSeconds = {0.001, 0.005, 0.01, 0.05,
                                             0.1,   0.25,  0.5,  1,
                                             2.5,   5,     10};

// An aggregate filled by position in MakeServerMetrics: fields and initialisers must keep the same
// order, since two swapped families would still compile. A TMetricSeries& is a family's one
// unlabelled series, looked up once here.
struct TServerMetrics {
  TMetricFamily& Requests;
  TMetricFamily& RequestSeconds;
  TMetricFamily& EncoderCalls;
  TMetricFamily& EncoderSeconds;
  TMetricSeries& HostRestarts;
  TMetricFamily& StoreWrites;
  TMetricSeries& SpoolDepth;
  TMetricSeries& BreakerOpen;
  TMetricSeries& LastWrite;
};

// Relaxed order is enough because each counter is read for its own value and no other data depends
// on it.
template <class TCounter>
double Read(const TCounter& counter) {
  return static_cast<double>(counter.load(std::memory_order_relaxed));
}

void RegisterListenerMetrics(TMetricsRegistry& registry) {
  registry.GaugeReadFrom("lockbridge_connections_open",
                         "PMS connections being served now.",
                         [] { return Read(ListenerCounters.Open); });
  registry.CounterReadFrom(
      "lockbridge_connections_refused_total",
      "PMS connections closed at once because the peer is not in AllowedPeers.",
      [] { return Read(ListenerCounters.Refused); });
  TMetricFamily& closed = registry.Counter(
      "lockbridge_connections_closed_total",
      "PMS connections closed early: over a connection cap (cap) or without "
      "their request in time (deadline).",
      {"reason"});
  // The value in braces fills the family's one label, reason, so both causes show before either
  // has happened.
  closed.ReadFrom({"cap"}, [] { return Read(ListenerCounters.ClosedAtCap); });
  closed.ReadFrom({"deadline"},
                  [] { return Read(ListenerCounters.ClosedAtDeadline); });
}

// Must run only once per process, because registering a name again throws. Braced initialisers run
// left to right, so the families appear on the page in the order written here, after the build
// info and listener metrics.
TServerMetrics* MakeServerMetrics() {
  TMetricsRegistry& registry = ProcessMetrics();
  RegisterBuildInfo(registry);
  RegisterListenerMetrics(registry);
  auto* metrics = new TServerMetrics{
      registry.Counter("lockbridge_requests_total",
                       "PMS requests handled, by type and reply result code.",
                       {"type", "code"}),
      registry.Histogram("lockbridge_request_duration_seconds",
                         "Time to handle a PMS request, waiting for the "
                         "encoder included.",
                         {"type"}, kRequestSeconds),
      registry.Counter("lockbridge_encoder_calls_total",
                       "Calls of the encoder library, by function and outcome.",
                       {"operation", "outcome"}),
      registry.Histogram("lockbridge_encoder_call_duration_seconds",
                         "Time of a call of the encoder library.",
                         {"operation"}, kEncoderSeconds),
      registry.Counter("lockbridge_encoder_host_restarts_total",
                       "Encoder hosts started again after one died or hung.")
          .With(),
      registry.Counter("lockbridge_store_writes_total",
                       "Writes to the store, by what became of them.",
                       {"outcome"}),
      registry.Gauge("lockbridge_store_spool_depth",
                     "Writes waiting in the spool for the shared database.")
          .With(),
      registry.Gauge("lockbridge_store_breaker_open",
                     "1 while the shared database is away and writes go to "
                     "the spool.")
          .With(),
      registry.Gauge("lockbridge_store_last_write_timestamp_seconds",
                     "When a write last reached the database (Unix time); 0: "
                     "none since start.")
          .With()};
  // The usual ones show as 0 before they first happen, so that a rate over
  // them is defined from the first scrape.
  for (const char* type : {"IssueCard", "ReadCard", "EraseCard"})
    for (const char* code : {"200", "500"}) metrics->Requests.With({type, code});
  // These must match the strings of OutcomeName; a differing spelling would leave one series at 0
  // and count into another.
  for (const char* outcome :
       {"written", "spooled", "replayed", "set_aside", "failed", "lost"})
    metrics->StoreWrites.With({outcome});
  return metrics;
}

// The static's initialisation makes concurrent first callers wait for one registration. The struct
// is never deleted, so threads still counting at exit find it intact.
TServerMetrics& Metrics() {
  static TServerMetrics* const metrics = MakeServerMetrics();
  return *metrics;
}

double Seconds(TMetricsClock::duration took) {
  return std::chrono::duration<double>(took).count();
}

// Keeps request text from creating unlimited series: "ReadCard" stays, while "readcard" or an
// empty type becomes "other".
std::string KnownRequestType(const std::string& type) {
  for (const char* known : {"IssueCard", "ReadCard", "EraseCard"})
    if (type == known) return type;
  return "other";
}

// A result code is three digits; "none" and anything else is one label.
std::string KnownResultCode(const std::string& code) {
  // "200" passes, while "20", "2000" and "2x0" become "other".
  if (code.size() == 3 && code.find_first_not_of("0123456789") == std::string::npos)
    return code;
  return code == "none" ? code : "other";
}

const char* OutcomeName(TStoreWrite outcome) {
  switch (outcome) {
    case TStoreWrite::Written: return "written";
    case TStoreWrite::Spooled: return "spooled";
    case TStoreWrite::Replayed: return "replayed";
    case TStoreWrite::SetAside: return "set_aside";
    case TStoreWrite::Failed: return "failed";
    case TStoreWrite::Lost: return "lost";
  }
  // Reached only by a value outside the enumerators, which is counted as failed.
  return "failed";
}

}  // namespace

void RegisterServerMetrics() { Metrics(); }

void NoteRequest(const std::string& type, const std::string& resultCode,
                 TMetricsClock::duration took) {
  const std::string known = KnownRequestType(type);
  // Label values go by position, type then code. A type "Foo" with code "20" taking 250 ms adds 1
  // to {other, other} and observes 0.25 under {other}.
  Metrics().Requests.With({known, KnownResultCode(resultCode)}).Add();
  Metrics().RequestSeconds.With({known}).Observe(Seconds(took));
}

// The operation becomes a label unchanged, so callers must pass names from a fixed set.
void NoteEncoderCall(const std::string& operation, bool done,
                     TMetricsClock::duration took) {
  Metrics().EncoderCalls.With({operation, done ? "done" : "failed"}).Add();
  Metrics().EncoderSeconds.With({operation}).Observe(Seconds(took));
}

void NoteEncoderHostRestart() { Metrics().HostRestarts.Add(); }

void NoteStoreWrite(TStoreWrite outcome) {
  Metrics().StoreWrites.With({OutcomeName(outcome)}).Add();
  // Only these two outcomes mean the database took the write; a spooled one moves the timestamp
  // when it is replayed. The system clock gives Unix time, which the steady clock used for
  // durations cannot.
  if (outcome == TStoreWrite::Written || outcome == TStoreWrite::Replayed)
    Metrics().LastWrite.Set(std::chrono::duration<double>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
}

// Both values replace the previous ones, so callers pass the current depth, not a change. The two
// are set separately, and a scrape in between may see only the first updated.
void NoteSpool(std::size_t waiting, bool breakerOpen) {
  Metrics().SpoolDepth.Set(static_cast<double>(waiting));
  Metrics().BreakerOpen.Set(breakerOpen ? 1 : 0);
}
