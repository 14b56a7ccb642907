/*
 * Takes a key record from plan to answer without holding up the caller. Dispatch has the handler
 * plan the record and either finishes it at once or pushes a job to the queue of the coder's
 * lockbridge. Run later does the exchange on the queue's side, within the time that is left. Each
 * path ends in Finish, which counts, logs and sends the answer.
 */
#include "fias/KeyDispatcher.h"

#include "base/DateTime.h"
#include "base/LogFile.h"
#include "metrics/GatewayMetrics.h"

namespace {

// The job's request comes without its terminating NUL, which is added here.
TExchangeResult ExchangeOverTcp(const TCoderEndpoint& endpoint,
                                const std::string& request,
                                std::chrono::milliseconds timeout) {
  return ExchangeRequest(endpoint.Host, endpoint.Port, request + '\0',
                         timeout);
}

}  // namespace

TKeyDispatcher::TKeyDispatcher(const TFiasSettings& settings,
                               const TKeyRecordHandler& handler, TSend send,
                               TExchange exchange, TDispatchTimings timings)
    : FHandler(handler),
      FSend(std::move(send)),
      FExchange(exchange ? std::move(exchange) : ExchangeOverTcp),
      FTimings(timings) {
  // The map is keyed by endpoint, not coder id, so coders that share a lockbridge share one queue
  // and its capacity.
  FQueues[settings.DefaultCoder] =
      std::make_unique<TCoderQueue>(FTimings.QueueCapacity);
  for (const auto& coder : settings.KeyCoders)
    if (!FQueues.count(coder.second))
      FQueues[coder.second] =
          std::make_unique<TCoderQueue>(FTimings.QueueCapacity);
}

// After an explicit Stop this stops each queue a second time, so the queue's Stop must bear that.
// Jobs cancelled here still use the handler and FSend, so whatever those refer to must still be
// alive.
TKeyDispatcher::~TKeyDispatcher() { Stop(); }

void TKeyDispatcher::Stop() {
  for (auto& queue : FQueues) queue.second->Stop();
}

void TKeyDispatcher::Dispatch(const TFiasRecord& record) {
  // Taken before planning, so planning and waiting both count against the answer time.
  const auto received = std::chrono::steady_clock::now();
  TKeyPlan plan = FHandler.Plan(record, Now());
  if (plan.Answer) {
    Finish(record, TKeyRecordHandler::Summary(record), *plan.Answer, received);
    return;
  }
  const TKeyJob& job = *plan.Job;
  // at() finds the queue as long as the handler was built from the same settings as this
  // dispatcher; otherwise it throws.
  TCoderQueue& queue = *FQueues.at(job.Endpoint);
  // The job is copied into the closure because plan is gone when Dispatch returns.
  auto run = [this, job, received](bool cancelled) {
    Run(job, received, cancelled);
  };
  // A refused job will not run, so its answer has to be sent from here.
  if (!queue.Push(run)) {
    Finish(job.Request, job.Summary + " not tried: " +
               std::to_string(FTimings.QueueCapacity) + " requests wait for " +
               job.Endpoint.Text(),
           FHandler.Refusal(job, "BY", "Key coder busy: try again", Now()),
           received);
  }
}

void TKeyDispatcher::Run(const TKeyJob& job,
                         std::chrono::steady_clock::time_point received,
                         bool cancelled) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (cancelled) {
    Finish(job.Request, job.Summary + " not tried: the gateway stops",
           FHandler.Refusal(job, "RY", "Key service stopping: try again",
                            Now()),
           received);
    return;
  }
  // With the default timings a job that waited 5 s has 20 - 1.5 - 5 = 13.5 s for its exchange; one
  // that waited more than 17.5 s is not tried.
  const auto left = duration_cast<milliseconds>(
      received + FTimings.AnswerWithin - FTimings.AnswerMargin -
      std::chrono::steady_clock::now());
  if (left < FTimings.LeastExchange) {
    Finish(job.Request, job.Summary + " not tried: waited too long for " +
               job.Endpoint.Text(),
           FHandler.Refusal(job, "BY", "Key coder busy: try again", Now()),
           received);
    return;
  }
  TExchangeResult result;
  if (!job.DoorRequest.empty()) {
    result = FExchange(job.Endpoint, job.DoorRequest, left);
    if (!result.Ok)
      WriteLog("FIAS: " + job.Summary + " at " + job.Endpoint.Text() + ": " +
               result.Error);
  } else {
    // A check-out without card work has nothing to exchange; Answer recognises it by the empty
    // DoorRequest.
    result.Ok = true;
  }
  Finish(job.Request, job.Summary, FHandler.Answer(job, result, Now()), received,
         result.Reply);
}

void TKeyDispatcher::Finish(const TFiasRecord& request, const std::string& what,
                            const TFiasRecord& answer,
                            std::chrono::steady_clock::time_point received,
                            const std::string& reply) {
  // Measured before logging and sending, so neither is part of the reported time.
  const auto elapsed = std::chrono::steady_clock::now() - received;
  NoteKeyAnswer(request.Id, answer.Get("AS"), elapsed);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  WriteLog("FIAS: " + what + ": " + answer.Get("AS") + " " +
           answer.Get("CT") + " (" + std::to_string(took.count()) + " ms)" +
           (reply.empty() ? "" : ", lockbridge: " + reply));
  FSend(answer);
}
