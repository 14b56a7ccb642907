// Hands each key record to the queue of its coder's lockbridge and sends
// the answer when it is known, so that the link thread never waits for an
// encoder. Every key record gets exactly one answer within the answer
// time (20 s: what the PMS allows the desk): a job still waiting when too
// little of it is left is answered BY without being tried, and the
// exchange with lockbridge is bounded by what remains.
// Thread contract: Dispatch from the link thread; the answers are sent
// from the queues' threads through send, which must be safe from any
// thread. Stop answers what still waits and joins the queues.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "doorclient/PmsExchange.h"
#include "fias/CoderQueue.h"
#include "fias/FiasRecord.h"
#include "fias/FiasSettings.h"
#include "fias/KeyRecordHandler.h"

struct TDispatchTimings {
  std::chrono::milliseconds AnswerWithin{20000};
  // Kept back from the answer time for sending the answer.
  std::chrono::milliseconds AnswerMargin{1500};
  // Less than this left: the job is not tried.
  std::chrono::milliseconds LeastExchange{1000};
  size_t QueueCapacity = 32;
};

class TKeyDispatcher {
 public:
  using TSend = std::function<void(const TFiasRecord& answer)>;
  using TExchange = std::function<TExchangeResult(
      const TCoderEndpoint&, const std::string& request,
      std::chrono::milliseconds timeout)>;

  // One queue per lockbridge the settings name. exchange defaults to the
  // real one over TCP.
  TKeyDispatcher(const TFiasSettings& settings,
                 const TKeyRecordHandler& handler, TSend send,
                 TExchange exchange = nullptr, TDispatchTimings timings = {});
  ~TKeyDispatcher();

  void Dispatch(const TFiasRecord& record);
  void Stop();

 private:
  void Run(const TKeyJob& job, std::chrono::steady_clock::time_point received,
           bool cancelled);
  // Sends the answer, counted for the monitoring by the request's type,
  // the answer's status and the time since the request came.
  void Reply(const TFiasRecord& request,
             std::chrono::steady_clock::time_point received,
             const TFiasRecord& answer);

  const TKeyRecordHandler& FHandler;
  TSend FSend;
  TExchange FExchange;
  TDispatchTimings FTimings;
  // Made at construction, never changed after: read without a lock.
  std::map<TCoderEndpoint, std::unique_ptr<TCoderQueue>> FQueues;
};
