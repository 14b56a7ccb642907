// One request/reply exchange with the interface server over TCP: connect,
// send the request bytes, read the reply up to its NUL (or the server's
// close). Every step is bounded by one deadline, so a dead server never
// hangs the caller.
#pragma once

#include <string>

struct TExchangeResult {
  bool Ok = false;      // a reply (possibly without its NUL) arrived
  std::string Reply;    // the reply document, NUL not included
  std::string Error;    // why there is no reply, for the user
};

// request must already carry its NUL terminator.
TExchangeResult ExchangeRequest(const std::string& host, int port,
                                const std::string& request,
                                int timeoutSeconds);
