// A numeric address and port as a setting writes it: "127.0.0.1:9808",
// "[::1]:9808" or "localhost:9808". Numeric only, so that using it never
// waits for a name server. Free functions on values; any thread.
#pragma once

#include <string>

struct THostPort {
  std::string Host;  // an IPv4 or IPv6 address, without brackets
  int Port = 0;      // 1 to 65535
  std::string Text() const;  // "127.0.0.1:9808", "[::1]:9808"
};

// Throws EConfigError naming what is wrong: no port, a host that is not an
// IPv4 or IPv6 address ("localhost" is taken as 127.0.0.1), a port outside
// 1-65535.
THostPort ParseHostPort(const std::string& text);
