// Which connections the listener lets in, and which waiting connection it
// closes to make room at the cap in all. Only the rule lives here: no
// socket and no clock of its own. The caller passes the time, and a probe
// (TConnectionProbe) looks at a connection's unread input and closes it, so
// that tests drive the rule with a fake clock and fake connections.
//
// The rule at the cap in all. A connection whose whole request (up to its
// NUL) has arrived, or is being served, is never closed. Of the others, the
// one that has done least is closed first. One that has sent nothing at
// all goes before one that has sent part of its request. Of those that sent
// nothing, one from the address holding the most of them goes, the newcomer
// counted with its own address (a tie goes against the newcomer's address,
// then against the address whose oldest is silent longest), and of that
// address the one silent longest: a flood pays with its own connections,
// not with a PMS's that opened before its request was ready. Of those that
// sent a part, the one whose last byte came longest ago goes, then the one
// with fewer bytes. A newcomer that has sent nothing yet only takes the
// place of a connection that has sent nothing either, so an idle flood
// never closes a connection that is making progress; a newcomer whose
// request has begun or arrived may also take the place of the stalest
// partial one, and one whose whole request has arrived that of the one
// that has sent least even when every partial one has just sent more.
// A PMS's connection is accepted the moment it opens, often before its
// request has come: a newcomer that has sent nothing, where only
// partial ones are left, may be looked at once more a moment later (the
// caller bounds that wait), so it is judged by what it sends rather than
// by how quickly the listener took it. When no connection may be closed,
// the newcomer is refused.
//
// Connections closed to make room hold their thread a moment longer: while
// a quarter of the cap (at least one) are still ending, a newcomer whose
// whole request has not arrived is told to wait for them (the caller bounds
// the wait), so the threads and descriptors in use stay within twice the
// cap.
//
// Threads: none of its own and not safe across threads by itself: the
// listener calls every member under the lock declared beside its policy.
// Ownership: holds connection ids and peer addresses only; the sockets, and
// the probe, are the caller's and outlive the policy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// What waits unread on a connection, as a peek (nothing taken) finds it.
enum class TUnreadInput { Nothing, Part, WholeRequest };

class TConnectionProbe {
 public:
  virtual ~TConnectionProbe() = default;
  virtual TUnreadInput Unread(int id) = 0;
  // Closes the connection to make room: its thread wakes from its read and
  // ends, and calls Forget then.
  virtual void CloseForRoom(int id) = 0;
};

class TAdmissionPolicy {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  enum class TVerdict {
    Admitted,     // within the caps
    RoomMade,     // at the cap in all, in the place of one closed for it
    WaitForRoom,  // ask again once a connection has ended
    // It has sent nothing yet and only connections that have sent a part
    // are left to close: ask again once its first bytes may have come.
    WaitForInput,
    Refused,      // over a cap, and nobody it may take the place of
  };

  TAdmissionPolicy(int maxConnectionsPerPeer, int maxConnections,
                   TConnectionProbe& probe);

  // A newcomer, id (unique among the open ones) from peer, accepted at now.
  // WaitForRoom only when mayWait, WaitForInput only when mayWaitForInput;
  // Refused in their place otherwise.
  TVerdict Admit(int id, const std::string& peer, TTime now, bool mayWait,
                 bool mayWaitForInput = false);
  // bytes of id's request were read at now, without its NUL.
  void NoteInput(int id, std::size_t bytes, TTime now);
  // id's whole request has arrived: from now on it is never closed for
  // room. False when it was closed for room first (or is not open).
  bool NoteWholeRequest(int id);
  // id's thread has ended: its place is free. False when id was not open.
  bool Forget(int id);

  bool Empty() const { return FOpen.empty(); }
  std::vector<int> OpenIds() const;
  // The address of the connection last closed to make room.
  const std::string& LastClosedPeer() const { return FLastClosedPeer; }

 private:
  struct TOpen {
    std::string Peer;
    std::uint64_t Order = 0;  // of acceptance: silent longest is lowest
    TTime LastInput;          // the accept until its first byte
    std::size_t Bytes = 0;    // read by its thread so far
    bool SentAny = false;     // a byte was read or seen unread
    bool Delivered = false;   // the whole request has arrived
    bool Closing = false;     // closed for room; its thread is ending
    bool MayBeClosed() const { return !Delivered && !Closing; }
  };
  // Those that sent a part, in the order they are closed: first is first.
  struct TSenderRank {
    TTime LastInput;
    std::size_t Bytes;
    std::uint64_t Order;
    int Id;
    bool operator<(const TSenderRank& other) const;
  };
  // An address with connections that sent nothing: the most first, then
  // the one whose oldest is silent longest.
  struct TPeerRank {
    std::size_t Count;
    std::uint64_t Oldest;
    std::string Peer;
    bool operator<(const TPeerRank& other) const;
  };
  using TSilent = std::set<std::pair<std::uint64_t, int>>;  // order, id

  // Puts a connection that may be closed among the silent or the senders,
  // and takes it out again.
  void List(int id, const TOpen& open);
  void Unlist(int id, const TOpen& open);
  void Insert(int id, const std::string& peer, TTime now, TUnreadInput unread);
  // The address whose silent connection goes first, or null when none has
  // one.
  const std::string* SilentPeerToClose(const std::string& newcomerPeer) const;
  // The waiting connection that goes, or -1. Marks what the probe finds on
  // the way.
  int ChooseToClose(const std::string& newcomerPeer, TUnreadInput newcomer,
                    TTime now);
  void MarkSent(int id, TOpen& open, std::size_t bytes, TTime now);

  const int FMaxPerPeer;
  const int FMaxInAll;
  TConnectionProbe& FProbe;
  std::unordered_map<int, TOpen> FOpen;
  // Every open connection that may be closed is in exactly one of these.
  std::set<TSenderRank> FSenders;
  std::unordered_map<std::string, TSilent> FSilentOf;  // no empty entries
  std::set<TPeerRank> FSilentPeers;  // one per entry of FSilentOf
  std::unordered_map<std::string, int> FOfPeer;  // no zero entries
  std::size_t FClosing = 0;  // entries with Closing set
  std::uint64_t FNextOrder = 0;
  std::string FLastClosedPeer;
};
