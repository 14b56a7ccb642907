// Keeps a port of 127.0.0.1 bound, without listening, for as long as it
// lives: a connection to it is refused at once, and no other test's server
// running in parallel can take the port while a test's own server is
// stopped (which would answer in its place).
//
// Threads: one test thread. Owns its socket.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TPortHold {
 public:
  explicit TPortHold(int port) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    FHeld = FFd >= 0 && bind(FFd, reinterpret_cast<sockaddr*>(&address),
                             sizeof address) == 0;
  }
  ~TPortHold() { Release(); }
  TPortHold(const TPortHold&) = delete;
  TPortHold& operator=(const TPortHold&) = delete;

  // False when another process had the port already.
  bool Held() const { return FHeld; }
  void Release() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
    FHeld = false;
  }

 private:
  int FFd = -1;
  bool FHeld = false;
};
