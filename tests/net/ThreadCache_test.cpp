/*
 * Runs jobs on real threads and watches through Idle() how many threads stay waiting between them.
 * Those counts change on other threads, so the tests poll them with WaitUntil instead of asserting
 * at once. RunAndWait hands back the thread a job ran on, so two jobs can be compared.
 */
#include "net/ThreadCache.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>


namespace {

using namespace std::chrono_literals;

// The condition is tried before the clock, so one that already holds passes whatever the limit.
bool WaitUntil(const std::function<bool()>& condition, int seconds = 5) {
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUpAt) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::shared_ptr<TThreadCache> MakeCache(std::size_t maxIdle,
                                        std::chrono::milliseconds keepIdle) {
  return std::make_shared<TThreadCache>(
      TThreadCache::TSettings{512 << 10, maxIdle, keepIdle});
}

// Runs a job that reports its thread and waits for its end.
pthread_t RunAndWait(TThreadCache& cache) {
  std::promise<pthread_t> ran;
  std::future<pthread_t> thread = ran.get_future();
  EXPECT_TRUE(cache.Run([&ran] { ran.set_value(pthread_self()); }));
  return thread.get();
}

TEST(ThreadCache, AThreadWaitsForTheNextJobAndEndsWhenNoneComes) {
  auto cache = MakeCache(4, 300ms);
  const pthread_t first = RunAndWait(*cache);
  // A job's result arrives before its thread counts as idle. Without this wait the second job
  // could get a new thread.
  ASSERT_TRUE(WaitUntil([&] { return cache->Idle() == 1; }));
  EXPECT_TRUE(pthread_equal(RunAndWait(*cache), first));
  // Quiet for longer than it keeps: nothing is held.
  EXPECT_TRUE(WaitUntil([&] { return cache->Idle() == 0; }, 5));
}

TEST(ThreadCache, NoJobWaitsForAThreadAndNoMoreThanMaxIdleAreKept) {
  auto cache = MakeCache(2, 10s);
  constexpr int kJobs = 8;
  std::atomic<int> running{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kJobs; ++i)
    ASSERT_TRUE(cache->Run([&running, released] {
      ++running;
      released.wait();
    }));
  // All at once: each got a thread although only two may be kept.
  EXPECT_TRUE(WaitUntil([&] { return running == kJobs; }));
  release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return cache->Idle() == 2; }));
  // Reaching 2 once is not enough: the count must neither climb further nor fall.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(cache->Idle(), 2u);
  cache->Stop();
}

TEST(ThreadCache, StopEndsTheIdleThreadsAndLaterJobsStillRun) {
  auto cache = MakeCache(4, 10s);
  RunAndWait(*cache);
  ASSERT_TRUE(WaitUntil([&] { return cache->Idle() == 1; }));
  cache->Stop();
  // Two seconds is well short of the 10 s keep time, so only Stop can have ended the thread.
  EXPECT_TRUE(WaitUntil([&] { return cache->Idle() == 0; }, 2));
  std::atomic<bool> ran{false};
  ASSERT_TRUE(cache->Run([&ran] { ran = true; }));
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_TRUE(WaitUntil([&] { return cache->Idle() == 0; }));
}

TEST(ThreadCache, JobsHandedOverInABurstAllRun) {
  // Handed over while threads time out and stop: none may be dropped.
  auto cache = MakeCache(4, 1ms);
  std::atomic<int> done{0};
  constexpr int kJobs = 2000;
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(cache->Run([&done] { ++done; }));
    // Stop comes after job 1,001; the 999 jobs handed over later must run too.
    if (i == kJobs / 2) cache->Stop();
  }
  EXPECT_TRUE(WaitUntil([&] { return done == kJobs; }, 20)) << done;
}

}  // namespace
