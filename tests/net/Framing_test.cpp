// One request and one reply per connection, through the real listener and
// TCPServerExecute, on 127.0.0.1.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/InterfaceKind.h"
#include "net/ServerExecute.h"
#include "net/TcpServer.h"
#include "tests/net/NetTestSupport.h"

namespace {

constexpr int kThrowBeforeReplyKind = 902;
constexpr int kReplyThenThrowKind = 903;
constexpr int kGatheringKind = 904;
constexpr int kGatedKind = 905;
constexpr int kGatheringClients = 50;

class TThrowingHandler : public TMessageHandler {
 public:
  explicit TThrowingHandler(bool replyFirst) : FReplyFirst(replyFirst) {}
  void HandleMessage(TConnection& connection, const std::string&) override {
    if (FReplyFirst) SendReply(connection, "partial");
    throw std::runtime_error("malformed request");
  }

 private:
  bool FReplyFirst;
};

// Answers only once all clients are being served at the same time, which
// no server with a thread limit or a serial accept could manage.
class TGatheringHandler : public TMessageHandler {
 public:
  static void Reset() {
    std::lock_guard<std::mutex> guard(Lock());
    Arrived() = 0;
  }
  static bool WaitForArrivals(int count) {
    std::unique_lock<std::mutex> lock(Lock());
    return AllHere().wait_for(lock, std::chrono::seconds(5),
                              [count] { return Arrived() >= count; });
  }
  void HandleMessage(TConnection& connection, const std::string&) override {
    std::unique_lock<std::mutex> lock(Lock());
    ++Arrived();
    AllHere().notify_all();
    const bool together =
        AllHere().wait_for(lock, std::chrono::seconds(10),
                           [] { return Arrived() >= kGatheringClients; });
    lock.unlock();
    SendReply(connection, together ? "together" : "alone");
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;  // guards Arrived()
    return lock;
  }
  static int& Arrived() {
    static int arrived = 0;
    return arrived;
  }
  static std::condition_variable& AllHere() {
    static std::condition_variable allHere;
    return allHere;
  }
};

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEchoHandler(kEchoKind);
    RegisterHandlerClass(kThrowBeforeReplyKind, [](TInfoMemo*) {
      return std::make_unique<TThrowingHandler>(false);
    });
    RegisterHandlerClass(kReplyThenThrowKind, [](TInfoMemo*) {
      return std::make_unique<TThrowingHandler>(true);
    });
    RegisterHandlerClass(kGatheringKind, [](TInfoMemo*) {
      return std::make_unique<TGatheringHandler>();
    });
    InterfaceKind = kEchoKind;
    FServer.Start();
  }
  void TearDown() override { InterfaceKind = 0; }

  // Sends the bytes, then collects everything up to the server's close.
  TTestClient::TReceived Exchange(const std::string& request) {
    TTestClient client(FServer.BoundPort());
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(client.Send(request));
    return client.ReadToEnd();
  }

  void ExpectEchoStillServed() {
    InterfaceKind = kEchoKind;
    const auto received = Exchange(std::string("ping\0", 5));
    EXPECT_EQ(received.Bytes, std::string("got:ping\0", 9));
  }

  TTcpServer FServer{[](TPeerConnection& c) { TCPServerExecute(c, nullptr); }};
};

struct TFramingCase {
  const char* Name;
  std::string Request;
  std::optional<std::string> Reply;  // nullopt: closed without a reply
};

std::string Nul(const std::string& text) { return text + std::string(1, '\0'); }

TEST_F(FramingTest, RepliesOnceOrClosesSilentlyByRequestBytes) {
  const std::string limit(kMaxRequestBytes, 'a');
  // "注销卡成功 " spelled in bytes, so the test does not rest on the
  // encoding of this source file.
  const std::string chinese =
      "\xE6\xB3\xA8\xE9\x94\x80\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F ";
  const std::vector<TFramingCase> cases = {
      {"plain request", Nul("hello"), Nul("got:hello")},
      {"first byte NUL", Nul(""), Nul("got:")},
      {"exactly the limit", Nul(limit), Nul("got:" + limit)},
      {"one byte over the limit", Nul(limit + "a"), std::nullopt},
      {"over the limit without NUL", std::string(20000, 'a'), std::nullopt},
      {"second request never read", Nul("one") + Nul("two"), Nul("got:one")},
      {"Chinese both ways", Nul(chinese), Nul("got:" + chinese)},
      {"cut-off sequence", Nul("abc\xE4\xB8"), Nul("got:")},
      {"bad continuation byte", Nul("\xC3\x28"), Nul("got:")},
      {"four-byte character", Nul("x\xF0\x9F\x98\x80"), Nul("got:")},
      {"overlong slash", Nul("\xC0\xAF"), Nul("got:")},
      {"encoded surrogate", Nul("\xED\xA0\x80"), Nul("got:")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto received = Exchange(c.Request);
    EXPECT_TRUE(received.Closed);
    EXPECT_EQ(received.Bytes, c.Reply.value_or(""));
  }
}

TEST_F(FramingTest, ReplyArrivesWholeThoughPeerSentMoreAfterItsNul) {
  // Unread input at close makes the kernel reset the connection; with a
  // small receive buffer the reply is still in the server's queue then. The
  // handler waits until all the extra bytes are in.
  auto gate = std::make_shared<TGate>();
  RegisterHandlerClass(kGatedKind, [gate](TInfoMemo*) {
    return std::make_unique<TGatedHandler>(gate);
  });
  InterfaceKind = kGatedKind;
  const std::string request(kMaxRequestBytes, 'r');
  TTestClient client(FServer.BoundPort(), 1);  // the smallest the kernel allows
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send(Nul(request) + std::string(32768, 'j')));
  gate->Released.set_value();
  // Read only once the server is done with the connection: a reset then
  // would have thrown away what the small buffer could not take.
  ASSERT_EQ(gate->Finished.get_future().wait_for(std::chrono::seconds(5)),
            std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto received = client.ReadToEnd();
  EXPECT_TRUE(received.Closed);
  EXPECT_EQ(received.Bytes, Nul("got:" + request));
}

TEST_F(FramingTest, PeerThatShutsDownItsSendingSideStillGetsTheReply) {
  TTestClient client(FServer.BoundPort());
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send(Nul("half")));
  client.ShutdownWrite();
  EXPECT_EQ(client.ReadToEnd().Bytes, Nul("got:half"));
}

TEST_F(FramingTest, PeerClosingOrResettingBeforeItsNulIsNotHandled) {
  const int callsBefore = TEchoHandler::Calls();
  {
    TTestClient closing(FServer.BoundPort());
    ASSERT_TRUE(closing.Send("no terminator"));
  }
  TTestClient resetting(FServer.BoundPort());
  ASSERT_TRUE(resetting.Send("partial"));
  resetting.Abort();
  ExpectEchoStillServed();
  EXPECT_EQ(TEchoHandler::Calls(), callsBefore + 1);  // only the ping
}

TEST_F(FramingTest, HandlerErrorClosesConnectionKeepingAWrittenReply) {
  InterfaceKind = kThrowBeforeReplyKind;
  auto received = Exchange(Nul("x"));
  EXPECT_TRUE(received.Closed);
  EXPECT_EQ(received.Bytes, "");

  InterfaceKind = kReplyThenThrowKind;
  received = Exchange(Nul("x"));
  EXPECT_TRUE(received.Closed);
  EXPECT_EQ(received.Bytes, Nul("partial"));

  ExpectEchoStillServed();
}

TEST_F(FramingTest, KindWithoutHandlerClassClosesWithoutReply) {
  InterfaceKind = kUnregisteredKind;
  const auto received = Exchange(Nul("x"));
  EXPECT_TRUE(received.Closed);
  EXPECT_EQ(received.Bytes, "");
  ExpectEchoStillServed();
}

TEST_F(FramingTest, ManySimultaneousConnectionsAreAllServedAtOnce) {
  TGatheringHandler::Reset();
  InterfaceKind = kGatheringKind;
  std::vector<std::unique_ptr<TTestClient>> clients;
  // In batches below the backlog, so no handshake waits for a SYN resend.
  constexpr int kBatch = 10;
  for (int i = 0; i < kGatheringClients; ++i) {
    clients.push_back(std::make_unique<TTestClient>(FServer.BoundPort()));
    ASSERT_TRUE(clients.back()->Connected());
    ASSERT_TRUE(clients.back()->Send(Nul("hi")));
    if ((i + 1) % kBatch == 0) {
      ASSERT_TRUE(TGatheringHandler::WaitForArrivals(i + 1));
    }
  }
  for (auto& client : clients)
    EXPECT_EQ(client->ReadToEnd().Bytes, Nul("together"));
}

}  // namespace
