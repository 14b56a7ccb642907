#include "net/PeerAllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "base/Errors.h"
#include "base/Text.h"

namespace {

using TAddress = std::array<unsigned char, 16>;

// ::ffff:a.b.c.d, the form IPv4 addresses take inside the list.
TAddress MappedIpv4(const in_addr& ipv4) {
  TAddress mapped{};
  mapped[10] = mapped[11] = 0xff;
  std::memcpy(mapped.data() + 12, &ipv4, 4);
  return mapped;
}

bool IsMappedIpv4(const TAddress& address) {
  static const unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address.data(), kPrefix, sizeof kPrefix) == 0;
}

bool ToAddress(const sockaddr* peer, socklen_t length, TAddress& address) {
  if (!peer) return false;
  if (peer->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    address = MappedIpv4(reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
    return true;
  }
  if (peer->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    std::memcpy(address.data(),
                &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, 16);
    return true;
  }
  return false;
}

// "10.1.2.3" or "fe80::1" into 16 bytes; the number of leading bits that
// the family itself fixes (96 for IPv4, whose bits sit after the mapping).
bool ParseAddress(const std::string& text, TAddress& address, int& baseBits) {
  in_addr ipv4{};
  if (inet_pton(AF_INET, text.c_str(), &ipv4) == 1) {
    address = MappedIpv4(ipv4);
    baseBits = 96;
    return true;
  }
  in6_addr ipv6{};
  if (inet_pton(AF_INET6, text.c_str(), &ipv6) == 1) {
    std::memcpy(address.data(), &ipv6, 16);
    baseBits = 0;
    return true;
  }
  return false;
}

bool ParsePrefix(const std::string& text, int maxBits, int& bits) {
  if (text.empty() || text.size() > 3) return false;
  bits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
  }
  return bits <= maxBits;
}

// Keeps the first bits of the address, clears the rest, so that a range
// written with host bits set ("10.1.2.3/8") means its network.
TAddress Masked(TAddress address, int bits) {
  for (int i = 0; i < 16; ++i) {
    const int keep = bits - i * 8;
    if (keep >= 8) continue;
    address[i] &= keep <= 0 ? 0 : static_cast<unsigned char>(0xff << (8 - keep));
  }
  return address;
}

// Two CIDR ranges overlap exactly when the wider one holds the other's
// network.
bool Overlaps(const TAddress& a, int aBits, const TAddress& b, int bBits) {
  const int bits = aBits < bBits ? aBits : bBits;
  return Masked(a, bits) == Masked(b, bits);
}

[[noreturn]] void Malformed(const std::string& entry) {
  throw EConfigError(
      "AllowedPeers: \"" + entry +
      "\" is not an IPv4 or IPv6 address or CIDR range (for example "
      "192.168.1.20, 192.168.1.0/24, fe80::/10); the entries are separated "
      "by commas");
}

}  // namespace

TPeerAllowList TPeerAllowList::Parse(const std::string& text) {
  TPeerAllowList list;
  if (TrimBlanksAndControls(text).empty()) return list;
  std::string::size_type from = 0;
  for (;;) {
    const std::string::size_type comma = text.find(',', from);
    const std::string entry = TrimBlanksAndControls(
        text.substr(from, comma == std::string::npos ? std::string::npos
                                                     : comma - from));
    // An empty entry ("a,,b", a trailing comma) is most likely a lost
    // address: better to say so than to guess.
    if (entry.empty())
      throw EConfigError(
          "AllowedPeers: an entry is empty (two commas in a row, or a comma "
          "at the start or end)");
    const std::string::size_type slash = entry.find('/');
    const std::string addressText = entry.substr(0, slash);
    TAddress address{};
    int baseBits = 0;
    if (!ParseAddress(addressText, address, baseBits)) Malformed(entry);
    int bits = 128 - baseBits;
    if (slash != std::string::npos &&
        !ParsePrefix(entry.substr(slash + 1), 128 - baseBits, bits))
      Malformed(entry);
    const TAddress network = Masked(address, baseBits + bits);
    // IPv4 peers reach the dual-stack listener as ::ffff:a.b.c.d: an IPv6
    // entry reaching into that block ("::/80", "::/0", "::ffff:0:0/97",
    // "::ffff:10.0.0.1") would admit IPv4 peers that no IPv4 entry names,
    // as many as half of them. IPv4 peers are listed as IPv4 entries only.
    if (baseBits == 0 && Overlaps(network, bits, MappedIpv4(in_addr{}), 96))
      throw EConfigError(
          "AllowedPeers: \"" + entry +
          "\" reaches into ::ffff:0:0/96, where IPv4 peers appear, so it "
          "would admit IPv4 addresses; list IPv4 peers as IPv4 entries "
          "(10.0.0.5 rather than ::ffff:10.0.0.5, 0.0.0.0/0 if every one is "
          "meant) and narrow the IPv6 range to leave that block out");
    list.FRanges.push_back({network, baseBits + bits});
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return list;
}

bool TPeerAllowList::AllowsAddress(const TAddress& address) const {
  if (FRanges.empty()) return true;
  for (const TRange& range : FRanges)
    if (Masked(address, range.PrefixBits) == range.Network) return true;
  return false;
}

bool TPeerAllowList::AllowsOnlyThisMachine() const {
  static const TAddress kIpv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 1};
  for (const TRange& range : FRanges) {
    const bool ipv4Loopback = IsMappedIpv4(range.Network) &&
                              range.Network[12] == 127 &&
                              range.PrefixBits >= 96 + 8;
    const bool ipv6Loopback =
        range.Network == kIpv6Loopback && range.PrefixBits == 128;
    if (!ipv4Loopback && !ipv6Loopback) return false;
  }
  return !FRanges.empty();
}

bool TPeerAllowList::Allows(const sockaddr* peer, socklen_t length) const {
  TAddress address{};
  if (!ToAddress(peer, length, address)) return FRanges.empty();
  return AllowsAddress(address);
}

bool TPeerAllowList::Allows(const std::string& text) const {
  TAddress address{};
  int baseBits = 0;
  if (!ParseAddress(text, address, baseBits)) return false;
  return AllowsAddress(address);
}

std::string PeerAddressText(const sockaddr* peer, socklen_t length) {
  TAddress address{};
  if (!ToAddress(peer, length, address)) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  if (IsMappedIpv4(address))
    inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
  else
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}
