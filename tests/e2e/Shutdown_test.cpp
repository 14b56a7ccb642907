// Stopping the real server while requests queue on the one card encoder:
// the request in the encoder finishes, the queued ones never reach it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/ClientDbRows.h"
#include "tests/support/LogText.h"
#include "tests/support/ServerUnderTest.h"

namespace {

int ThreadCount(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// Holds the simulated encoder's lock, so that the card operation in
// progress waits inside the encoder until released.
class THeldEncoder {
 public:
  explicit THeldEncoder(const std::string& stateDir) {
    for (const auto& entry : std::filesystem::directory_iterator(stateDir))
      if (entry.path().extension() == ".lock")
        FFd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    // The stand-in locks with an open-file lock on the whole file (which
    // Wine's Windows file locks also meet): the same kind here.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (FFd >= 0 && fcntl(FFd, F_OFD_SETLKW, &whole) != 0) Release();
  }
  ~THeldEncoder() { Release(); }
  bool Held() const { return FFd >= 0; }
  void Release() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }

 private:
  int FFd = -1;
};

TEST(Shutdown, RequestsQueuedOnTheEncoderAreDroppedAndTheStopEndsInTime) {
  constexpr int kQueued = 40;
  TServerSetup setup;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n";
  TServerUnderTest server(setup);
  ASSERT_EQ(server.EncoderSim({"put"}).ExitCode, 0);
  ASSERT_TRUE(server.Start());
  // The start's own probe connection may still have its thread for a moment
  // (it drains before closing): the idle count is the lowest seen.
  int idleThreads = ThreadCount(server.Pid());
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    idleThreads = std::min(idleThreads, ThreadCount(server.Pid()));
  }

  THeldEncoder encoder(server.Dir().File("encoder-state"));
  ASSERT_TRUE(encoder.Held());
  std::vector<TWireReply> replies(kQueued + 1);
  std::vector<std::thread> clients;
  clients.emplace_back(
      [&] { replies[0] = Exchange(server.Port(), IssueCardForRoom(100) + '\0', 60); });
  // The first request is inside the encoder, holding the card lock.
  ASSERT_TRUE(WaitUntil(
      [&] { return CountMessages(server.Log(), "执行操作->") == 1; }));
  for (int i = 1; i <= kQueued; ++i)
    clients.emplace_back([&, i] {
      replies[i] = Exchange(server.Port(), IssueCardForRoom(100 + i) + '\0', 60);
    });
  // Every queued request has its thread; give them a moment to be read.
  ASSERT_TRUE(WaitUntil([&] {
    return ThreadCount(server.Pid()) >= idleThreads + kQueued + 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  server.Signal(SIGTERM);
  // The stop has begun once the port is closed; then the encoder goes on.
  ASSERT_TRUE(WaitUntil([&] { return !PortAccepts(server.Port()); }));
  encoder.Release();
  EXPECT_EQ(server.WaitForExit(), 0);
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(server.Stderr().find("Terminate Thread Timeout"),
            std::string::npos)
      << server.Stderr();

  // No card was cut for a request that was still waiting: at most the one
  // in the encoder when the stop began is recorded without its reply.
  int answered = 0;
  for (const TWireReply& reply : replies) answered += !reply.Bytes.empty();
  const std::vector<TDbRow> records = ClientDbRows(
      server.ClientDbPath(), "select count(*) from T_IssueCardRecord");
  ASSERT_EQ(records.size(), 1u);
  const int recorded = std::stoi(records[0][0]);
  EXPECT_GE(recorded, answered);
  EXPECT_LE(recorded, answered + 1);
  EXPECT_LE(ClientDbRows(server.ClientDbPath(), "select * from T_Room").size(),
            static_cast<size_t>(recorded));
  // Each dropped request is in the log with the reason.
  const std::string log = server.Log();
  EXPECT_EQ(CountMessages(log, "服务器正在停止，请求未执行") + recorded,
            CountMessages(log, "收到消息: "));
  EXPECT_GT(CountMessages(log, "服务器正在停止，请求未执行"), 0);
}

}  // namespace
