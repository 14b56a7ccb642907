#include "metrics/GatewayMetrics.h"

#include "metrics/MetricsRegistry.h"

namespace {

// What the PMS allows the desk is 20 s; the buckets resolve up to it.
const std::vector<double> kAnswerSeconds = {0.05, 0.1, 0.25, 0.5, 1,  2.5,
                                            5,    10,  15,   20,  30};

struct TGatewayMetrics {
  TMetricSeries& LinkUp;
  TMetricFamily& KeyRecords;
  TMetricFamily& AnswerSeconds;
};

TGatewayMetrics* MakeGatewayMetrics() {
  TMetricsRegistry& registry = ProcessMetrics();
  RegisterBuildInfo(registry);
  return new TGatewayMetrics{
      registry.Gauge("lockbridge_fias_link_up",
                     "1 while the link to the PMS interface is alive.")
          .With(),
      registry.Counter("lockbridge_fias_key_records_total",
                       "Key records answered, by record type and answer "
                       "status.",
                       {"type", "status"}),
      registry.Histogram("lockbridge_fias_answer_duration_seconds",
                         "Time from a key record's arrival to its answer.",
                         {"type"}, kAnswerSeconds)};
}

TGatewayMetrics& Metrics() {
  static TGatewayMetrics* const metrics = MakeGatewayMetrics();
  return *metrics;
}

// Record ids and statuses are two characters from the PMS; anything else
// is one label, so that a wrong peer cannot add series.
std::string TwoLetters(const std::string& text) {
  if (text.size() == 2 && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ#") ==
                              std::string::npos)
    return text;
  return "other";
}

}  // namespace

void RegisterGatewayMetrics() { Metrics(); }

void NoteLinkUp(bool up) { Metrics().LinkUp.Set(up ? 1 : 0); }

void NoteKeyAnswer(const std::string& recordType, const std::string& status,
                   std::chrono::steady_clock::duration took) {
  const std::string type = TwoLetters(recordType);
  Metrics().KeyRecords.With({type, TwoLetters(status)}).Add();
  Metrics().AnswerSeconds.With({type}).Observe(
      std::chrono::duration<double>(took).count());
}
