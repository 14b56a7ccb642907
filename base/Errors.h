// Error types shared across the system. Each carries the message a user
// (or the log) sees unchanged.
#pragma once

#include <stdexcept>
#include <string>

// A text that does not convert to the number or date-time it should hold.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be written ("Unable to write to <path>").
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The listener could not start or stop.
class ESocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request that arrived while the server was stopping, dropped unanswered:
// its reply could no longer reach the peer. The listener closes the
// connection as for any failed request.
class ERequestDropped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A setting in Option.ini that cannot be used as written; start-up stops.
class EConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
