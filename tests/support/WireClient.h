// The PMS side of the wire for the end-to-end tests: raw request bytes out,
// raw reply bytes in, every blocking call bounded by a time-out.
#pragma once

#include <string>

#include "tests/support/FreePort.h"
#include "tests/support/PortHold.h"

// A connected socket with send and receive time-outs, or -1. With a source
// address the socket is bound to it first (any 127.x.y.z is local); an IPv6
// source (such as "::1") connects to ::1 instead of 127.0.0.1.
int ConnectTo(int port, double timeoutSeconds, const char* source = nullptr);

// True when 127.0.0.1:port accepts a connection (closed again at once).
bool PortAccepts(int port);

struct TWireReply {
  bool Connected = false;
  std::string Bytes;      // everything received until the server closed
  bool TimedOut = false;  // the server neither replied nor closed in time
};

// Connects, sends the bytes as they are, and reads until the server closes
// the connection (at most timeoutSeconds in all).
TWireReply Exchange(int port, const std::string& bytes,
                    double timeoutSeconds = 15);
// The same from a given local source address, e.g. "127.0.0.2", or "::1"
// to reach the server over IPv6.
TWireReply ExchangeFrom(const std::string& source, int port,
                        const std::string& bytes, double timeoutSeconds = 15);

// The door lock requests that carry no fields, with their NUL.
inline const std::string kReadCard =
    std::string("<DoorRequest type=\"ReadCard\"/>") + '\0';
inline const std::string kEraseCard =
    std::string("<DoorRequest type=\"EraseCard\"/>") + '\0';

// The door lock server's reply as it writes it, without its NUL.
std::string DoorReply(const std::string& code, const std::string& message,
                      const std::string& cardNo);

// A new-card IssueCard request for building 1, floor 1 and the given room,
// registration "R<room>", without its NUL.
std::string IssueCardForRoom(int room);

// A new (or, with copy, a copy) card's IssueCard request for building 1,
// floor 2 and the given room, under the given registration, with its NUL.
std::string IssueCardRequest(const std::string& registerId,
                             const std::string& room, bool copy);
