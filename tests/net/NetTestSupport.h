// Helpers for the listener tests: a blocking client with time-outs, a gate
// that holds a handler until the test lets it go, and a few handlers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "net/Connection.h"
#include "net/MessageHandler.h"
#include "tests/support/FreePort.h"

// Every blocking call of the client gives up after the time-out, so a broken
// server fails a test instead of hanging it.
class TTestClient {
 public:
  struct TReceived {
    std::string Bytes;
    bool Closed = false;  // the server closed (or reset) the connection
  };

  // sourceAddress: the loopback address to connect from (the whole of
  // 127.0.0.0/8 is local), so that a test can play several peers.
  explicit TTestClient(int port, int receiveBufferBytes = 0,
                       const char* sourceAddress = nullptr) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sourceAddress) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, sourceAddress, &source.sin_addr);
      bind(FFd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    timeval timeout{5, 0};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (receiveBufferBytes > 0)
      setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                 sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    FConnected = connect(FFd, reinterpret_cast<sockaddr*>(&address),
                         sizeof address) == 0;
  }
  ~TTestClient() {
    if (FFd >= 0) close(FFd);
  }
  TTestClient(const TTestClient&) = delete;
  TTestClient& operator=(const TTestClient&) = delete;

  bool Connected() const { return FConnected; }

  bool Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n =
          send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void ShutdownWrite() { shutdown(FFd, SHUT_WR); }

  // Closes with a reset instead of the orderly FIN.
  void Abort() {
    linger hard{1, 0};
    setsockopt(FFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(FFd);
    FFd = -1;
  }

  // Shortens the wait of every later receive.
  void SetReceiveTimeoutMs(int ms) {
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }

  // Everything the server sends until it closes the connection.
  TReceived ReadToEnd() {
    TReceived received;
    char chunk[4096];
    for (;;) {
      const ssize_t n = recv(FFd, chunk, sizeof chunk, 0);
      if (n > 0) {
        received.Bytes.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      received.Closed = n == 0 || errno == ECONNRESET;
      return received;
    }
  }

 private:
  int FFd = -1;
  bool FConnected = false;
};

// Lets a test know a handler has started and decide when it may go on.
struct TGate {
  std::promise<void> Entered;
  std::promise<void> Released;
  std::shared_future<void> ReleasedFuture = Released.get_future().share();
  std::promise<void> Finished;

  // Called by the handler. The wait is bounded so that no test can hang.
  void PassThrough() {
    Entered.set_value();
    ReleasedFuture.wait_for(std::chrono::seconds(10));
    Finished.set_value();
  }
};

// Answers "got:" + the decoded request.
class TEchoHandler : public TMessageHandler {
 public:
  static std::atomic<int>& Calls() {
    static std::atomic<int> calls{0};
    return calls;
  }
  void HandleMessage(TConnection& connection,
                     const std::string& message) override {
    ++Calls();
    SendReply(connection, "got:" + message);
  }
};

// Holds the request at the gate, then answers like the echo handler.
class TGatedHandler : public TMessageHandler {
 public:
  explicit TGatedHandler(std::shared_ptr<TGate> gate) : FGate(std::move(gate)) {}
  void HandleMessage(TConnection& connection,
                     const std::string& message) override {
    FGate->PassThrough();
    SendReply(connection, "got:" + message);
  }

 private:
  std::shared_ptr<TGate> FGate;
};

// Request kinds the tests register handlers for; the real kinds stay free
// except where a test needs the port option of a kind.
constexpr int kEchoKind = 901;
constexpr int kUnregisteredKind = 999;

inline void RegisterEchoHandler(int kind) {
  RegisterHandlerClass(kind, [](TInfoMemo*) {
    return std::make_unique<TEchoHandler>();
  });
}
