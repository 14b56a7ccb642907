// The load generator on its own, for trying a server by hand.
//
//   lb-loadgen PORT [--clients N] [--seconds S] [--type ReadCard|IssueCard]
//              [--idle N]
//
// With --idle it first opens N connections that send nothing and holds them
// while the clients run (and until it ends).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/LoadGenerator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: lb-loadgen PORT [--clients N] [--seconds S] "
                 "[--type ReadCard|IssueCard] [--idle N]\n");
    return 2;
  }
  TLoadSpec plan;
  plan.Port = std::atoi(argv[1]);
  std::string type = "ReadCard";
  int idleCount = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--clients") plan.Clients = std::atoi(argv[i + 1]);
    else if (name == "--seconds") plan.Seconds = std::atof(argv[i + 1]);
    else if (name == "--type") type = argv[i + 1];
    else if (name == "--idle") idleCount = std::atoi(argv[i + 1]);
  }
  plan.Request = [type](long n) {
    if (type != "IssueCard") return "<R type=\"" + type + "\"/>";
    return "<R type=\"IssueCard\"><a/><b>PMS</b><c>1</c><d>2</d><e>" +
           std::to_string(n % 200 + 1) +
           "</e><f>Guest</f><g>2026-12-15</g><h>14:00:00</h>"
           "<i>2026-12-17</i><j>12:00:00</j><k>0</k></R>";
  };

  RaiseOpenFileLimit();
  TIdleConnections idle;
  if (idleCount > 0)
    std::printf("idle connections held: %d of %d\n",
                idle.Open(plan.Port, idleCount, 8, 120), idleCount);
  TLoadResult result = RunLoad(plan);
  std::printf("%ld answered, %ld failed, %.0f req/s, latency ms p50 %.2f "
              "p90 %.2f p99 %.2f max %.1f, generator CPU %.0f%%\n",
              result.Answered, result.Failed, result.RequestsPerSecond(),
              result.Percentile(0.5), result.Percentile(0.9),
              result.Percentile(0.99), result.MaxMs(),
              100 * result.GeneratorCpuSeconds /
                  (result.Seconds > 0 ? result.Seconds : 1));
  if (!result.FirstReply.empty())
    std::printf("a reply: %s\n", result.FirstReply.c_str());
  return result.Failed == 0 ? 0 : 1;
}
