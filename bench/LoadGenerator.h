// Load for a server of the wire protocol: one NUL-terminated request per
// connection, one NUL-terminated reply, the server closes. Many clients on
// one thread with epoll and non-blocking sockets, so the generator costs a
// few system calls per request and is never what limits the rate.
//
// Thread contract: each object belongs to the thread that made it; nothing
// here is shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TLoadSpec {
  int Port = 0;
  int Clients = 1;
  double Seconds = 3;  // new requests start only within this time
  // The request for the n-th connection, without its NUL.
  std::function<std::string(long)> Request;
  // After the time is up, requests in flight get this long to be answered;
  // those still unanswered then count as failures.
  double GraceSeconds = 10;
};

struct TLoadResult {
  long Answered = 0;  // a reply ending in NUL came back
  long Failed = 0;    // refused, reset, closed without a reply, or unanswered
  double Seconds = 0; // from the first connect to the last answer
  std::vector<double> LatencyMs;  // connect to NUL of each answered request
  double GeneratorCpuSeconds = 0; // user + system time of this thread
  std::string FirstReply;         // one reply, to check what was answered

  double RequestsPerSecond() const {
    return Seconds > 0 ? Answered / Seconds : 0;
  }
  // 0 <= q <= 1; 0 when nothing was answered. Sorts LatencyMs on first use.
  double Percentile(double q);
  double MaxMs();

 private:
  bool FSorted = false;
};

// Runs plan's clients until the time is up and all in flight have ended.
TLoadResult RunLoad(const TLoadSpec& plan);

// Connections that connect and then send nothing, held until destroyed.
class TIdleConnections {
 public:
  TIdleConnections() = default;
  ~TIdleConnections();
  TIdleConnections(const TIdleConnections&) = delete;
  TIdleConnections& operator=(const TIdleConnections&) = delete;

  // Opens count connections; gives up after timeoutSeconds. A connect is
  // complete for us once the handshake is, which may be before the server
  // has accepted it: at most inFlight are kept ahead of accepted() (how many
  // the server has taken so far; when not given, ahead of the completed
  // handshakes), so that a short listen queue is not overrun and no connect
  // waits for a SYN to be sent again. Returns how many are established.
  int Open(int port, int count, int inFlight, double timeoutSeconds,
           const std::function<long()>& accepted = nullptr);
  // How many of the held connections the server has closed so far.
  int ClosedByPeer() const;
  void CloseAll();
  int Held() const { return static_cast<int>(FSockets.size()); }

 private:
  std::vector<int> FSockets;
};

// Raises this process's soft limit of open files to its hard limit (the
// children it starts inherit it). Returns the new soft limit.
long RaiseOpenFileLimit();
