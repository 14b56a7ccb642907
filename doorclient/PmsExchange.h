// One request/reply exchange with the interface server over TCP: connect,
// send the request bytes, read the reply up to its NUL (or the server's
// close). Every step is bounded by one deadline, so a dead server never
// hangs the caller.
// Thread contract: no shared state; any thread may run exchanges at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// How an exchange that brought no reply failed: the server could not be
// reached at all (nothing was sent), or it took the request and then gave
// no reply in time (the card operation may still have happened).
enum class TExchangeFailure { None, Unreachable, NoReply };

struct TExchangeResult {
  bool Ok = false;      // a reply (possibly without its NUL) arrived
  std::string Reply;    // the reply document, NUL not included
  std::string Error;    // why there is no reply, for the user
  TExchangeFailure Failure = TExchangeFailure::None;
};

// A reply document is one short line; more than this is no reply of the
// door lock interface, and reading stops there instead of growing without end.
constexpr size_t kMaxReplyBytes = 64 * 1024;

// request must already carry its NUL terminator. timeout bounds the whole
// exchange, name resolution aside (numeric addresses resolve at once).
TExchangeResult ExchangeRequest(const std::string& host, int port,
                                const std::string& request,
                                std::chrono::milliseconds timeout);
