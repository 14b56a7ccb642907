// The metrics page for the monitoring: GET /metrics over HTTP, in
// Prometheus's text format, on an address of its own, to the peers that
// AllowedPeers admits (the same check as the PMS port). Read-only: it
// answers nothing else (404 for another path, 405 for another method).
//
// Served by libmicrohttpd, which parses HTTP and enforces the bounds below,
// on one thread of its own: a scraper that is slow, holds connections open
// or floods reaches neither the PMS listener nor the card path, and waits
// for no lock of theirs (the page is made from atomic counters, see
// TMetricsRegistry). That thread also closes every connection whose request
// headers are not in by their deadline, so one that trickles a byte now
// and then holds its place no longer. The unspecified IPv6 address ("::")
// takes IPv4 scrapers too, as the PMS port does.
//
// Thread contract: Start and Stop from one thread (the program's main);
// render runs on the endpoint's thread, so it must be safe from any thread.
// The destructor stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/HostPort.h"

struct MHD_Daemon;

// What scrapers may hold. Prometheus scrapes with one connection at a time
// and a request of a few hundred bytes; the bounds leave room for a few
// scrapers and keep everything else out.
struct TMetricsEndpointLimits {
  unsigned Connections = 16;           // open at once in all
  unsigned ConnectionsPerPeer = 4;     // open at once from one address
  unsigned IdleTimeoutSeconds = 10;    // a connection silent this long is closed
  // A request's headers must be in this long after its connection opened
  // (or its previous reply went out), however steadily they trickle.
  unsigned HeaderDeadlineSeconds = 5;
  std::size_t MemoryPerConnection = 16 * 1024;  // its request and headers
};

class TMetricsEndpoint {
 public:
  using TRender = std::function<std::string()>;

  // allowedPeers as [SysOption] AllowedPeers holds it (empty: everyone).
  // Throws EConfigError when it is malformed.
  TMetricsEndpoint(THostPort address, const std::string& allowedPeers,
                   TRender render, TMetricsEndpointLimits limits = {});
  ~TMetricsEndpoint();
  TMetricsEndpoint(const TMetricsEndpoint&) = delete;
  TMetricsEndpoint& operator=(const TMetricsEndpoint&) = delete;

  // Binds and starts serving. Throws ESocketError naming the address and
  // the cause (a port in use, say).
  void Start();
  void Stop();
  // The port bound (the address's, or the one chosen for port 0); 0 when
  // not serving.
  int BoundPort() const;

  // Internal, for the library's callbacks.
  struct TContext;

 private:
  // The endpoint's thread: runs the library and cuts what is overdue.
  void Run();

  THostPort FAddress;
  TMetricsEndpointLimits FLimits;
  TContext* FContext;  // owned; outlives the daemon
  MHD_Daemon* FDaemon = nullptr;
  std::thread FThread;  // runs while FDaemon is set; joined by Stop
  std::atomic<bool> FStopping{false};
};

// The process's metrics (ProcessMetrics) served at address, as a program
// starts serving them: none when address is empty. A malformed address or
// peer list is logged and throws EConfigError naming setting ("[SysOption]
// MetricsAddress"); an address that cannot be bound (a port in use) is
// logged and told on standard error, and the program runs without metrics
// (the monitoring then sees the target down), since cards matter more.
std::unique_ptr<TMetricsEndpoint> ServeProcessMetrics(
    const std::string& setting, const std::string& address,
    const std::string& allowedPeers);
