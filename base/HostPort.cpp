/*
 * Turns an address setting into a host and port, and back into text. ParseHostPort splits first,
 * then checks the host, then the port, so a text with several faults is reported by the first.
 */
#include "base/HostPort.h"

#include <arpa/inet.h>

#include "base/Errors.h"
#include "base/IniFile.h"

namespace {

bool IsNumericAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

std::string THostPort::Text() const {
  const bool v6 = Host.find(':') != std::string::npos;
  return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

THostPort ParseHostPort(const std::string& text) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    // "[::1]:9808" has "]:" at index 4, so the host is the 3 characters from index 1 and the port
    // starts at 6.
    const size_t close = text.find("]:");
    if (close == std::string::npos)
      throw EConfigError("\"" + text + "\" is not [address]:port");
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    // A second colon means an IPv6 address without brackets, whose port could not be told apart.
    if (colon == std::string::npos || text.find(':') != colon)
      throw EConfigError("\"" + text + "\" is not host:port");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host == "localhost") host = "127.0.0.1";
  if (!IsNumericAddress(host))
    throw EConfigError("\"" + host + "\" is not an IPv4 or IPv6 address");
  int number = 0;
  // The INI integer rule also takes hexadecimal, so "0x50" is port 80.
  if (!TryParseIniInteger(port, number) || number < 1 || number > 65535)
    throw EConfigError("\"" + port + "\" is not a port from 1 to 65535");
  return THostPort{host, number};
}
