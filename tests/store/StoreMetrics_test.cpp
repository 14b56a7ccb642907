// What the shared store tells the monitoring while its database is away and
// when it is back: writes spooled and replayed, the spool's depth, the
// breaker, the time of the last write that reached the database.
#include "metrics/MetricsRegistry.h"
#include "metrics/ServerMetrics.h"
#include "store/PgConnection.h"
#include "store/PgRecordStore.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/MetricsScrape.h"
#include "tests/support/PgServer.h"

namespace {

class StoreMetricsTest : public DoorlockTest {
 protected:
  void SetUp() override {
    DoorlockTest::SetUp();
    RegisterServerMetrics();
  }
  static double Sample(const std::string& series) {
    return SampleValue(ProcessMetrics().Render(), series);
  }
  static double Writes(const char* outcome) {
    return Sample(std::string("lockbridge_store_writes_total{outcome=\"") +
                  outcome + "\"}");
  }
};

TEST_F(StoreMetricsTest, SpoolAndBreakerWhileAwayThenReplayedWhenBack) {
  TPgServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  {
    TPgConnection admin;
    admin.Connect(server.ConnectionString());
    admin.ExecScript(TPgServer::SchemaScript());
  }
  ASSERT_TRUE(server.Stop()) << server.Error();
  const double spooledBefore = Writes("spooled");
  const double replayedBefore = Writes("replayed");
  const double writtenBefore = Writes("written");

  // Through the server's own socket: while it is stopped nothing answers in
  // its place, whatever else runs on the machine.
  TPgRecordStore store(server.SocketConnectionString(), Dir.File("pg-spool"));
  store.Open();
  store.AddRoom("101", At(2020, 1, 1, 8, 0));
  store.AddIssueCardRecord("R", "1", "101", 1, 1, 2, 3, false, "G", 4);
  EXPECT_EQ(Writes("spooled") - spooledBefore, 2);
  EXPECT_EQ(Sample("lockbridge_store_spool_depth"), 2);
  EXPECT_EQ(Sample("lockbridge_store_breaker_open"), 1);

  ASSERT_TRUE(server.Start()) << server.Error();
  for (int i = 0; i < 3000 && store.Spooled() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(store.Spooled(), 0u);
  EXPECT_EQ(Writes("replayed") - replayedBefore, 2);
  EXPECT_EQ(Sample("lockbridge_store_spool_depth"), 0);
  EXPECT_EQ(Sample("lockbridge_store_breaker_open"), 0);
  EXPECT_GT(Sample("lockbridge_store_last_write_timestamp_seconds"), 1.7e9);

  // Requests write to the database again.
  store.AddRoom("102", At(2020, 1, 1, 9, 0));
  EXPECT_EQ(Writes("written") - writtenBefore, 1);
}

}  // namespace
