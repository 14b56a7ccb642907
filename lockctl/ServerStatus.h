// `lockctl status`: is the door lock server of this machine healthy, told
// from what it already exposes, without sending it a request (which would
// wait for the encoder and fill the log): whether something listens on its
// port (the kernel's socket table), its metrics page when MetricsAddress is
// set, and its daily logs (ServerLogState). One line per fact, then the
// verdict; the exit status says which problem comes first.
//
// Free functions on values; any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lockctl/ServerLogState.h"

// The exit statuses of `lockctl status` (2 is lockctl's usage error).
constexpr int kStatusHealthy = 0;
constexpr int kStatusDown = 3;     // nothing listens on the server's port
constexpr int kStatusStore = 4;    // the store is away or writes wait in the spool
constexpr int kStatusEncoder = 5;  // the encoder's port did not open
constexpr int kStatusUnknown = 6;  // no start-up summary of it in the log

struct TStatusQuery {
  int Port = 8886;             // the server's DoorlockPortNo
  std::string LogDir;          // its log folder, "/"-ended
  std::string MetricsAddress;  // its [SysOption] MetricsAddress; empty: none
  std::chrono::milliseconds Timeout{5000};  // for the metrics page
};

struct TServerStatus {
  int ExitCode = kStatusUnknown;
  std::vector<std::string> Lines;  // "server: up, ...", ..., "status: ..."
};

TServerStatus CheckServerStatus(const TStatusQuery& query);

// Whether a TCP socket of this machine listens on port (IPv4 or IPv6), from
// /proc/net/tcp and /proc/net/tcp6; false when neither can be read.
bool PortListening(int port);
