// A port of 127.0.0.1 that a test holds for as long as the object lives.
//   kBound: bound without listening. A connection to it is refused at once,
//     and no other test's server running in parallel can take the port
//     while a test's own server is stopped (which would answer in its place).
//   kListening: listening but never accepting. Connections wait in its
//     backlog unanswered, and a server told to use the port finds it taken.
// Port 0 holds a free port that Port() names.
//
// Threads: one test thread. Owns its socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TPortHold {
 public:
  enum TMode { kBound, kListening };

  explicit TPortHold(int port = 0, TMode mode = kBound) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    FHeld = FFd >= 0 &&
            bind(FFd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            (mode == kBound || listen(FFd, 1) == 0) &&
            getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (FHeld) FPort = ntohs(address.sin_port);
  }
  ~TPortHold() { Release(); }
  TPortHold(const TPortHold&) = delete;
  TPortHold& operator=(const TPortHold&) = delete;

  // False when another process had the port already.
  bool Held() const { return FHeld; }
  int Port() const { return FPort; }
  void Release() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
    FHeld = false;
  }

 private:
  int FFd = -1;
  bool FHeld = false;
  int FPort = -1;
};
