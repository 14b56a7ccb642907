#include "fias/KeyDispatcher.h"

#include "core/DateTime.h"
#include "core/LogFile.h"
#include "metrics/GatewayMetrics.h"

namespace {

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
  FQueues[settings.DefaultCoder] =
      std::make_unique<TCoderQueue>(FTimings.QueueCapacity);
  for (const auto& coder : settings.KeyCoders)
    if (!FQueues.count(coder.second))
      FQueues[coder.second] =
          std::make_unique<TCoderQueue>(FTimings.QueueCapacity);
}

TKeyDispatcher::~TKeyDispatcher() { Stop(); }

void TKeyDispatcher::Stop() {
  for (auto& queue : FQueues) queue.second->Stop();
}

void TKeyDispatcher::Dispatch(const TFiasRecord& record) {
  const auto received = std::chrono::steady_clock::now();
  TKeyPlan plan = FHandler.Plan(record, Now());
  if (plan.Answer) {
    Reply(record, received, *plan.Answer);
    return;
  }
  const TKeyJob& job = *plan.Job;
  TCoderQueue& queue = *FQueues.at(job.Endpoint);
  auto run = [this, job, received](bool cancelled) {
    Run(job, received, cancelled);
  };
  if (!queue.Push(run)) {
    WriteLog("FIAS: " + job.Summary + " not tried: " +
             std::to_string(FTimings.QueueCapacity) + " requests wait for " +
             job.Endpoint.Text());
    Reply(job.Request, received,
          FHandler.Refusal(job, "BY", "Key coder busy: try again", Now()));
  }
}

void TKeyDispatcher::Reply(const TFiasRecord& request,
                           std::chrono::steady_clock::time_point received,
                           const TFiasRecord& answer) {
  NoteKeyAnswer(request.Id, answer.Get("AS"),
                std::chrono::steady_clock::now() - received);
  FSend(answer);
}

void TKeyDispatcher::Run(const TKeyJob& job,
                         std::chrono::steady_clock::time_point received,
                         bool cancelled) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (cancelled) {
    WriteLog("FIAS: " + job.Summary + " not tried: the gateway stops");
    Reply(job.Request, received,
          FHandler.Refusal(job, "RY", "Key service stopping: try again",
                           Now()));
    return;
  }
  const auto left = duration_cast<milliseconds>(
      received + FTimings.AnswerWithin - FTimings.AnswerMargin -
      std::chrono::steady_clock::now());
  if (left < FTimings.LeastExchange) {
    WriteLog("FIAS: " + job.Summary + " not tried: waited too long for " +
             job.Endpoint.Text());
    Reply(job.Request, received,
          FHandler.Refusal(job, "BY", "Key coder busy: try again", Now()));
    return;
  }
  TExchangeResult result;
  if (!job.DoorRequest.empty()) {
    result = FExchange(job.Endpoint, job.DoorRequest, left);
    if (!result.Ok)
      WriteLog("FIAS: " + job.Summary + " at " + job.Endpoint.Text() + ": " +
               result.Error);
  } else {
    result.Ok = true;
  }
  WriteLog("FIAS: " + job.Summary + (result.Ok ? ": " + result.Reply : ""));
  Reply(job.Request, received, FHandler.Answer(job, result, Now()));
}
