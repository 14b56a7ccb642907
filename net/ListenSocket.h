// The listening socket of the listener: one IPv6 socket that also takes
// IPv4 peers (as IPv4-mapped addresses), so a PMS on either family reaches
// the server; on a host without IPv6 an IPv4 socket alone.
//
// Threads: any; the call makes and returns a socket the caller then owns.
#pragma once

#include <sys/socket.h>

#include <functional>

#include "base/Errors.h"

// Makes a socket as socket(2) does; a test puts a host without IPv6 in its
// place.
using TSocketMaker = std::function<int(int domain, int type, int protocol)>;

// A bound, listening, non-blocking socket on every local address and the
// port (0: any free one); boundPort receives the port bound. Tries IPv6
// first (both families on one socket) and falls back to IPv4 when the host
// has no IPv6. Throws ESocketError: "Could not bind socket. Address and port
// are already in use." for a taken port, another text naming the cause
// otherwise.
int OpenListenSocket(int port, int backlog, int& boundPort,
                     const TSocketMaker& makeSocket = ::socket);

// The ESocketError for a bind or listen that failed with error.
ESocketError BindError(int error);
