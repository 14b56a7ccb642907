/*
 * Runs the dispatcher against a fake exchange and a list of answers, to check that coders do not
 * delay each other and that each key is answered in time. The fixture's callbacks lead exchanges
 * to TFakeLockbridges and answers to TAnswers, which guard their state with locks because the
 * dispatcher's threads call them. A test picks the coder that hangs with HeldPort before it
 * dispatches, and lets it go with Release.
 */
#include "fias/KeyDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fias/RoomMap.h"

namespace {

using namespace std::chrono_literals;

// The answers as they are sent, from whichever queue thread.
class TAnswers {
 public:
  void Add(const TFiasRecord& answer) {
    std::lock_guard<std::mutex> guard(FLock);
    FAnswers.push_back(answer);
    FArrived.notify_all();
  }
  // Waits for count answers (at most 10 s) and gives those there are.
  std::vector<TFiasRecord> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(FLock);
    FArrived.wait_for(guard, 10s, [&] { return FAnswers.size() >= count; });
    // The copy is made under the lock, so a test can read it while further answers arrive. After a
    // time-out it may be shorter than count, which is why the tests assert the size before they
    // index.
    return FAnswers;
  }

 private:
  std::mutex FLock;
  std::condition_variable FArrived;
  std::vector<TFiasRecord> FAnswers;
};

// A lockbridge that answers 200 at once, or when released for a port.
class TFakeLockbridges {
 public:
  TExchangeResult Exchange(const TCoderEndpoint& endpoint, const std::string&,
                           std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(FLock);
    // Noted before the wait, so Calls already counts an exchange that is still held; the test of
    // the full queue relies on that.
    Timeouts.push_back(timeout);
    // Waiting gives up the lock, so exchanges for other ports and calls of Calls go on meanwhile.
    // If Release does not come within the timeout the result is NoReply. Released stays true, so
    // later exchanges with the held port pass at once.
    if (endpoint.Port == HeldPort &&
        !FReleased.wait_for(guard, timeout, [&] { return Released; })) {
      TExchangeResult silent;
      silent.Failure = TExchangeFailure::NoReply;
      silent.Error = "no reply";
      return silent;
    }
    TExchangeResult result;
    result.Ok = true;
    result.Reply = "<ResultCode>200</ResultCode>";
    return result;
  }
  size_t Calls() {
    std::lock_guard<std::mutex> guard(FLock);
    return Timeouts.size();
  }
  void Release() {
    std::lock_guard<std::mutex> guard(FLock);
    Released = true;
    FReleased.notify_all();
  }

  // Matches no endpoint at -1. It is set without the lock and so belongs before the first
  // Dispatch.
  int HeldPort = -1;
  bool Released = false;
  std::vector<std::chrono::milliseconds> Timeouts;

 private:
  std::mutex FLock;
  std::condition_variable FReleased;
};

class Dispatching : public ::testing::Test {
 protected:
  Dispatching() : Rooms("1", 2) {
    // The ports only tell the coders apart for HeldPort; nothing connects to them.
    Settings.DefaultCoder = {"127.0.0.1", 1};
    Settings.KeyCoders["1"] = {"127.0.0.1", 1};
    Settings.KeyCoders["2"] = {"127.0.0.1", 2};
  }
  // The callbacks use the fixture's members. Each test keeps the dispatcher in a local variable,
  // so it is gone before those members are.
  std::unique_ptr<TKeyDispatcher> Dispatcher(TDispatchTimings timings = {}) {
    return std::make_unique<TKeyDispatcher>(
        Settings, Handler, [this](const TFiasRecord& a) { Answers.Add(a); },
        [this](const TCoderEndpoint& e, const std::string& r,
               std::chrono::milliseconds t) {
          return Lockbridges.Exchange(e, r, t);
        },
        timings);
  }
  // The record is good apart from its coder, so Plan gives a job: room 203 exists under the
  // two-digit rule and the key ends in 2030. WS serves as the label by which a test knows the
  // answer.
  static TFiasRecord Key(const std::string& coder, const std::string& ws) {
    return *ParseFiasRecord("KR|KC" + coder + "|WS" + ws + "|RN203|KTN|GD301231|",
                            false);
  }

  TFiasSettings Settings;
  TRoomMap Rooms;
  TKeyRecordHandler Handler{Settings, Rooms};
  TAnswers Answers;
  TFakeLockbridges Lockbridges;
};

TEST_F(Dispatching, ASlowCoderHoldsUpOnlyItself) {
  Lockbridges.HeldPort = 2;
  auto dispatcher = Dispatcher();
  dispatcher->Dispatch(Key("2", "a"));
  dispatcher->Dispatch(Key("1", "b"));
  dispatcher->Dispatch(Key("2", "c"));
  auto answers = Answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  // Key b was dispatched after a, yet is answered first, since port 2 is still held.
  EXPECT_EQ(answers[0].Get("WS"), "b");
  Lockbridges.Release();
  answers = Answers.WaitFor(3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].Get("WS"), "a") << "one coder's keys in order";
  EXPECT_EQ(answers[2].Get("WS"), "c");
  for (const auto& answer : answers) EXPECT_EQ(answer.Get("AS"), "OK");
}

TEST_F(Dispatching, ASilentLockbridgeIsAnsweredWithinTheAnswerTime) {
  Lockbridges.HeldPort = 2;
  // With these times a gets 600 - 100 = 500 ms for its exchange. Key b, dispatched at the same
  // moment, has next to nothing of its own 500 ms left when a gives up. That is below the least
  // exchange of 200 ms, so b is answered BY without being sent.
  TDispatchTimings timings;
  timings.AnswerWithin = 600ms;
  timings.AnswerMargin = 100ms;
  timings.LeastExchange = 200ms;
  auto dispatcher = Dispatcher(timings);
  dispatcher->Dispatch(Key("2", "a"));  // waits out its 500 ms
  dispatcher->Dispatch(Key("2", "b"));  // then has too little left
  const auto answers = Answers.WaitFor(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].Get("AS"), "RY");
  EXPECT_EQ(answers[1].Get("AS"), "BY");
  EXPECT_EQ(answers[1].Get("WS"), "b");
  ASSERT_EQ(Lockbridges.Timeouts.size(), 1u) << "b was never tried";
  EXPECT_LE(Lockbridges.Timeouts[0], 500ms);
}

TEST_F(Dispatching, AFullQueueAnswersBusyAndStoppingAnswersWhatWaits) {
  Lockbridges.HeldPort = 2;
  TDispatchTimings timings;
  // One key may wait while another runs: "running" is taken off the queue, "waiting" fills the
  // single place, and "refused" finds none and is answered at once, ahead of both.
  timings.QueueCapacity = 1;
  auto dispatcher = Dispatcher(timings);
  dispatcher->Dispatch(Key("2", "running"));
  // Wait until the first is taken, so the next one waits in the queue.
  while (Lockbridges.Calls() == 0) std::this_thread::sleep_for(10ms);
  dispatcher->Dispatch(Key("2", "waiting"));
  dispatcher->Dispatch(Key("2", "refused"));
  auto answers = Answers.WaitFor(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Get("WS"), "refused");
  EXPECT_EQ(answers[0].Get("AS"), "BY");
  // Released before Stop, so the held exchange can end with its reply rather than sit out its
  // timeout.
  Lockbridges.Release();
  dispatcher->Stop();
  answers = Answers.WaitFor(3);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].Get("WS"), "running");
  EXPECT_EQ(answers[2].Get("WS"), "waiting");
  // Taken before the stop, or answered as the gateway stops: either way
  // answered exactly once.
  EXPECT_TRUE(answers[2].Get("AS") == "OK" || answers[2].Get("AS") == "RY");
}

}  // namespace
