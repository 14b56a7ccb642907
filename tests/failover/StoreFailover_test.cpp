// A hotel group's shared store through a real failover: two front desks
// (real lockbridge processes) issue cards from several clients into a
// primary whose synchronous standby pg_auto_failover promotes when the
// primary's node is killed. Every card answered 200 must have its record
// exactly once on the new primary, and a card answered otherwise at most
// once: a write in flight when the node died may have been committed
// although the desk saw an error.
//
// Slow (a cluster to make, a failover to wait for) and heavy: it runs alone
// (ctest -L failover), with a time-out of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "store/PgConnection.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/PgFailoverCluster.h"

namespace {

using TSteady = std::chrono::steady_clock;

struct TCardAnswer {
  std::string RegisterId;
  std::string Code;  // the reply's ResultCode; empty without a reply
  TSteady::time_point Sent, Answered;
};

std::string ResultCode(const std::string& reply) {
  const std::string open = "<ResultCode>", close = "</ResultCode>";
  const size_t from = reply.find(open);
  const size_t to = reply.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from)
    return "";
  return reply.substr(from + open.size(), to - from - open.size());
}

double SecondsBetween(TSteady::time_point from, TSteady::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Seconds since the epoch, the scale of the server's commit times.
double WallSeconds() {
  return std::chrono::duration<double>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The commit time (seconds since the epoch) of the first record that the
// promoted node wrote itself, after afterSeconds, or 0 while there is none.
// A commit of the old primary may come a moment after the kill, from a
// backend that had not yet noticed; it came by replication, before the last
// commit the node replayed as a standby.
double FirstWriteAfter(const TPgFailoverCluster& cluster, int node,
                       double afterSeconds) {
  try {
    TPgConnection connection;
    connection.Connect(cluster.NodeConnectionString(node));
    const TPgResult first = connection.Exec(
        "select extract(epoch from min(pg_xact_commit_timestamp(xmin))) from "
        "T_IssueCardRecord where pg_xact_commit_timestamp(xmin) > "
        "greatest(to_timestamp($1::double precision), "
        "pg_last_xact_replay_timestamp()) and not pg_is_in_recovery()",
        {std::to_string(afterSeconds)});
    return first.Rows.empty() || !first.Rows[0][0]
               ? 0
               : std::stod(*first.Rows[0][0]);
  } catch (const EPgError&) {
    return 0;  // not up yet
  }
}

// Issues cards at one desk until told to stop: a room of its own and one
// shared with a neighbour, new cards and copies.
void IssueUntilStopped(int client, int port, const std::atomic<bool>& stop,
                       std::mutex& lock, std::vector<TCardAnswer>& answers) {
  for (int card = 0; !stop; ++card) {
    TCardAnswer answer;
    answer.RegisterId = "F" + std::to_string(client) + "-" + std::to_string(card);
    const std::string room = std::to_string(101 + (client + card % 2) % 4);
    answer.Sent = TSteady::now();
    const TWireReply reply =
        Exchange(port, IssueCardRequest(answer.RegisterId, room, card % 4 == 3),
                 60);
    answer.Answered = TSteady::now();
    answer.Code = ResultCode(reply.Bytes);
    {
      std::lock_guard<std::mutex> guard(lock);
      answers.push_back(answer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(StoreFailover, EveryAnsweredCardHasItsRecordOnceOnTheNewPrimary) {
  // Half a minute run alone: CI's strict run installs it, the plain suite
  // leaves it out.
  if (const std::string missing = PgAutoFailoverMissing(); !missing.empty())
    GTEST_SKIP() << missing;
  TPgFailoverCluster cluster;
  ASSERT_TRUE(cluster.Start()) << cluster.Error();
  // Run against the primary, which the connection string finds.
  const TProgramRun init = RunProgram(BuiltProgram("lockbridge-init-store"),
                                      {cluster.ConnectionString()}, 60);
  ASSERT_EQ(init.ExitCode, 0) << init.Err;

  constexpr int kDesks = 2, kClientsPerDesk = 3;
  std::vector<std::unique_ptr<TServerUnderTest>> desks;
  for (int i = 0; i < kDesks; ++i) {
    TServerSetup setup;
    setup.DoorlockOptionLines = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
    setup.MoreSections =
        "[Store]\nConnectionString=" + cluster.ConnectionString() + "\n";
    desks.push_back(std::make_unique<TServerUnderTest>(setup));
    ASSERT_EQ(desks.back()->EncoderSim({"put"}).ExitCode, 0);
    ASSERT_TRUE(desks.back()->Start());
  }

  std::atomic<bool> stop{false};
  std::mutex answersLock;
  std::vector<TCardAnswer> answers;
  std::vector<std::thread> clients;
  for (int client = 0; client < kDesks * kClientsPerDesk; ++client)
    clients.emplace_back(IssueUntilStopped, client,
                         desks[client % kDesks]->Port(), std::cref(stop),
                         std::ref(answersLock), std::ref(answers));
  auto answeredOk = [&] {
    std::lock_guard<std::mutex> guard(answersLock);
    return std::count_if(answers.begin(), answers.end(),
                         [](const TCardAnswer& a) { return a.Code == "200"; });
  };
  // The clients are joined below once the cards are done; a failed
  // assertion on the way returns early, and they are stopped and joined
  // all the same.
  struct TJoin {
    std::atomic<bool>& Stop;
    std::vector<std::thread>& Clients;
    ~TJoin() {
      Stop = true;
      for (std::thread& client : Clients)
        if (client.joinable()) client.join();
    }
  } join{stop, clients};

  // A card the encoder fails is answered with an error but still has its
  // record: one at each desk as the node dies, and one after.
  auto failNextCard = [&] {
    for (const auto& desk : desks)
      EXPECT_EQ(desk->EncoderSim({"fail", "issue", "1"}).ExitCode, 0);
  };
  // Cards go to the first primary for a while, then its node dies.
  ASSERT_TRUE(WaitUntil([&] { return answeredOk() >= 12; }, 120))
      << desks[0]->Log();
  failNextCard();
  const double killedAtWall = WallSeconds();
  const TSteady::time_point killedAt = TSteady::now();
  ASSERT_TRUE(cluster.KillNode(0)) << cluster.States();
  ASSERT_TRUE(cluster.WaitUntilPrimary(1, 120)) << cluster.States();
  const double promoted = SecondsBetween(killedAt, TSteady::now());
  failNextCard();
  // The cards go on until the new primary has taken writes for a while.
  double firstWrite = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        firstWrite = FirstWriteAfter(cluster, 1, killedAtWall);
        // A connection a look: a few a second are enough.
        if (firstWrite == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return firstWrite > 0;
      },
      120))
      << cluster.States();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (std::thread& client : clients) client.join();

  // What the desks spooled meanwhile reaches the new primary.
  size_t cutOff = 0;  // statements in flight when the node died
  for (const auto& desk : desks) {
    const std::filesystem::path spool =
        std::filesystem::path(desk->ClientDbPath()).parent_path() / "pg-spool";
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(spool); }, 120))
        << desk->Log();
    EXPECT_FALSE(std::filesystem::exists(spool.string() + ".rejected"));
    EXPECT_EQ(desk->Stop(), 0);
    const std::string log = desk->Log();
    for (size_t at = log.find("lost the connection to the database");
         at != std::string::npos;
         at = log.find("lost the connection to the database", at + 1))
      ++cutOff;
  }

  std::map<std::string, int> records;  // by registration
  int rows = 0;
  TPgConnection newPrimary;
  newPrimary.Connect(cluster.NodeConnectionString(1));
  for (const TPgRow& row :
       newPrimary
           .Exec("select RegisterId, count(*) from T_IssueCardRecord group by "
                 "RegisterId",
                 {})
           .Rows)
    rows += records[row[0].value_or("")] = std::stoi(row[1].value_or("0"));

  int missing = 0, doubled = 0, answeredDuring = 0, notOk = 0;
  double longest = 0;
  std::map<std::string, int> unclaimed = records;
  for (const TCardAnswer& answer : answers) {
    const int count = records.count(answer.RegisterId)
                          ? records.at(answer.RegisterId)
                          : 0;
    unclaimed.erase(answer.RegisterId);
    if (answer.Code == "200") {
      EXPECT_EQ(count, 1) << answer.RegisterId << " was answered 200";
      missing += count == 0;
    } else {
      ++notOk;
      EXPECT_LE(count, 1) << answer.RegisterId << " was answered \""
                          << answer.Code << "\"";
    }
    doubled += count > 1;
    longest = std::max(longest, SecondsBetween(answer.Sent, answer.Answered));
    const double answeredAfterKill = SecondsBetween(killedAt, answer.Answered);
    answeredDuring += answeredAfterKill >= 0 &&
                      answeredAfterKill <= firstWrite - killedAtWall;
  }
  EXPECT_TRUE(unclaimed.empty()) << unclaimed.begin()->first
                                 << " was never asked for";
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(doubled, 0);

  // The figures a reader of the run wants: kept in the test's XML output
  // and shown in its log.
  const std::map<std::string, std::string> figures{
      {"cards", std::to_string(answers.size())},
      {"cards_not_answered_200", std::to_string(notOk)},
      {"cards_answered_during_failover", std::to_string(answeredDuring)},
      {"longest_answer_s", std::to_string(longest)},
      {"records_on_new_primary", std::to_string(rows)},
      {"missing", std::to_string(missing)},
      {"doubled", std::to_string(doubled)},
      {"writes_cut_off_by_the_kill", std::to_string(cutOff)},
      {"kill_to_standby_promoted_s", std::to_string(promoted)},
      {"kill_to_first_write_on_new_primary_s",
       std::to_string(firstWrite - killedAtWall)}};
  std::cout << "Failover figures:";
  for (const auto& [name, value] : figures) {
    RecordProperty(name, value);
    std::cout << " " << name << "=" << value;
  }
  std::cout << std::endl;
}

}  // namespace
