/*
 * Plays the PMS end of the link on a loopback socket. A background thread in Serve accepts the
 * gateway, cuts its bytes into record bodies, stores them under FLock and signals FArrived. The
 * test thread sends on the same connection and sleeps on FArrived until the record or connection
 * it wants has come. A byte in the wake pipe ends the thread.
 */
#include "tests/fias/IfcStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "fias/FiasFramer.h"

TIfcStandIn::TIfcStandIn() {
  FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int on = 1;
  setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port in address is still 0, so the system picks a free one; getsockname below reads back
  // which.
  bind(FListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(FListenFd, 4);
  socklen_t length = sizeof address;
  getsockname(FListenFd, reinterpret_cast<sockaddr*>(&address), &length);
  FPort = ntohs(address.sin_port);
  if (pipe2(FWake, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  // Started last, since Serve uses the listening socket and the wake pipe from its first round.
  FThread = std::thread([this] { Serve(); });
}

// The order matters: wake the thread, join it, and only then close the descriptors it polls. After
// the join no other thread uses FConnFd, so it is read without the lock.
TIfcStandIn::~TIfcStandIn() {
  (void)!write(FWake[1], "x", 1);
  FThread.join();
  if (FConnFd >= 0) close(FConnFd);
  close(FListenFd);
  close(FWake[0]);
  close(FWake[1]);
}

void TIfcStandIn::Serve() {
  TFiasFramer framer;
  int connection = -1;
  char buffer[4096];
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      connection = FConnFd;
    }
    pollfd p[3] = {{FWake[0], POLLIN, 0}, {FListenFd, POLLIN, 0},
                   {connection, POLLIN, 0}};
    // The third entry is left out while there is no client. The 200 ms limit brings the loop round
    // to notice a connection that Drop has closed.
    if (poll(p, connection >= 0 ? 3 : 2, 200) < 0) continue;
    if (p[0].revents) return;
    if (p[1].revents & POLLIN) {
      const int accepted = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        std::lock_guard<std::mutex> guard(FLock);
        if (FConnFd >= 0) close(FConnFd);  // the newer client replaces it
        FConnFd = accepted;
        ++FConnections;
        // Half a record from the old client must not be joined to the first bytes of the new one.
        framer.Reset();
        FArrived.notify_all();
        // The local connection may name the socket just closed, so the loop starts again with the
        // current one.
        continue;
      }
    }
    if (connection >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      std::lock_guard<std::mutex> guard(FLock);
      if (n <= 0) {
        // Drop may have closed this connection since the copy was taken; closing its number again
        // could hit an unrelated descriptor.
        if (FConnFd == connection) {
          close(FConnFd);
          FConnFd = -1;
        }
        continue;
      }
      TFramerOutput out;
      framer.Feed(buffer, static_cast<size_t>(n), out);
      for (auto& record : out.Records) {
        // FAll keeps the full history for Received, while Next removes what it takes from
        // FPending.
        FAll.push_back(record);
        FPending.push_back(record);
      }
      FArrived.notify_all();
    }
  }
}

int TIfcStandIn::Connections() {
  std::lock_guard<std::mutex> guard(FLock);
  return FConnections;
}

bool TIfcStandIn::WaitForConnections(int count, int seconds) {
  std::unique_lock<std::mutex> guard(FLock);
  return FArrived.wait_for(guard, std::chrono::seconds(seconds),
                           [&] { return FConnections >= count; });
}

void TIfcStandIn::SendRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> guard(FLock);
  // A failed ASSERT returns from this function only; the caller goes on.
  ASSERT_GE(FConnFd, 0) << "no gateway connected";
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error here instead of a SIGPIPE that would end the test program.
    const ssize_t n = send(FConnFd, bytes.data() + sent, bytes.size() - sent,
                           MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "send to the gateway failed";
    sent += static_cast<size_t>(n);
  }
}

void TIfcStandIn::Drop() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FConnFd >= 0) {
    close(FConnFd);
    FConnFd = -1;
  }
}

std::optional<TFiasRecord> TIfcStandIn::Next(const std::string& id,
                                             int seconds, bool doubleByte) {
  std::unique_lock<std::mutex> guard(FLock);
  std::optional<TFiasRecord> found;
  // The predicate runs with FLock held, before the first wait and after each wake-up, so finding
  // and erasing a record is one step. Bodies of other ids, or that do not parse, stay in the
  // queue.
  FArrived.wait_for(guard, std::chrono::seconds(seconds), [&] {
    for (auto it = FPending.begin(); it != FPending.end(); ++it) {
      auto record = ParseFiasRecord(*it, doubleByte);
      if (record && record->Id == id) {
        found = std::move(record);
        FPending.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

::testing::AssertionResult TIfcStandIn::StartLink() {
  Send("LS|DA261215|TI120000|");
  const auto description = Next("LD");
  if (!description) return ::testing::AssertionFailure() << "no LD";
  if (description->Get("IF") != "DL")
    return ::testing::AssertionFailure() << "LD without IFDL";
  // The LR records must come in this order, though others may stand between them. Each one read is
  // used up: if KD came before KR, it would be lost in the search for KR and the search for KD
  // would then fail.
  for (const char* id : {"KR", "KD", "KZ", "KA"}) {
    bool listed = false;
    while (!listed) {
      const auto record = Next("LR", 5);
      if (!record)
        return ::testing::AssertionFailure() << "no LR for " << id;
      listed = record->Get("RI") == id;
    }
  }
  if (!Next("LA")) return ::testing::AssertionFailure() << "no LA";
  Send("LA|DA261215|TI120001|");
  return ::testing::AssertionSuccess();
}

std::vector<std::string> TIfcStandIn::Received() {
  std::lock_guard<std::mutex> guard(FLock);
  return FAll;
}
