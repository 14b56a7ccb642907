// Which peers may talk to the listener: a list of IPv4/IPv6 addresses and
// CIDR ranges, as the [SysOption] key AllowedPeers holds it. An empty list
// allows everyone. Immutable once parsed, so any thread may ask.
#pragma once

#include <sys/socket.h>

#include <array>
#include <string>
#include <vector>

class TPeerAllowList {
 public:
  // Comma-separated entries, blanks around each ignored: "10.0.0.5",
  // "192.168.1.0/24", "fe80::/10". Blank text gives the empty list. Throws
  // EConfigError naming the first entry that is not an address or range,
  // or that is an IPv6 entry reaching into the IPv4-mapped block
  // ::ffff:0:0/96 (it would admit IPv4 peers that no IPv4 entry names).
  static TPeerAllowList Parse(const std::string& text);

  bool AllowsEveryone() const { return FRanges.empty(); }
  // Not empty, and every entry is a loopback address or range (127.0.0.0/8,
  // ::1): only programs on this machine may connect.
  bool AllowsOnlyThisMachine() const;
  // An IPv4-mapped IPv6 peer (::ffff:a.b.c.d) counts as the IPv4 address.
  bool Allows(const sockaddr* peer, socklen_t length) const;
  // The same for an address as text; false for text that is no address.
  bool Allows(const std::string& address) const;

 private:
  // Every address is kept as 16 bytes, IPv4 as its mapped IPv6 form, so
  // one comparison serves both families and mapped peers match IPv4 ranges.
  using TAddress = std::array<unsigned char, 16>;
  struct TRange {
    TAddress Network;
    int PrefixBits;
  };
  bool AllowsAddress(const TAddress& address) const;

  std::vector<TRange> FRanges;
};

// The peer's address as text ("10.0.0.5", "::1"); a mapped IPv4 peer is
// written in its IPv4 form.
std::string PeerAddressText(const sockaddr* peer, socklen_t length);
