// A datagram socket in place of systemd's notify socket: what a service
// says to $NOTIFY_SOCKET arrives here, one message per datagram.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/support/TempDir.h"

class TNotifySocket {
 public:
  TNotifySocket() : FPath(FDir.File("notify")) {
    FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
    bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~TNotifySocket() { close(FFd); }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  const std::string& Path() const { return FPath; }

  // The next message, or "" when none comes within the time.
  std::string Next(std::chrono::milliseconds within) {
    pollfd readable{FFd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(within.count())) <= 0) return "";
    char buffer[4096];
    const ssize_t got = recv(FFd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

  // Waits for the message, skipping others; false when it does not come.
  bool WaitFor(const std::string& message, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (Next(left) == message) return true;
    }
  }

  // Throws away what arrived so far.
  void Drain() {
    while (!Next(std::chrono::milliseconds(0)).empty()) {
    }
  }

 private:
  TTempDir FDir;
  std::string FPath;
  int FFd = -1;
};
