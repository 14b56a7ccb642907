#include "net/AdmissionPolicy.h"

#include <algorithm>
#include <tuple>

bool TAdmissionPolicy::TSenderRank::operator<(const TSenderRank& other) const {
  return std::tie(LastInput, Bytes, Order) <
         std::tie(other.LastInput, other.Bytes, other.Order);
}

bool TAdmissionPolicy::TPeerRank::operator<(const TPeerRank& other) const {
  if (Count != other.Count) return Count > other.Count;
  return std::tie(Oldest, Peer) < std::tie(other.Oldest, other.Peer);
}

TAdmissionPolicy::TAdmissionPolicy(int maxConnectionsPerPeer,
                                   int maxConnections, TConnectionProbe& probe)
    : FMaxPerPeer(maxConnectionsPerPeer),
      FMaxInAll(maxConnections),
      FProbe(probe) {}

TAdmissionPolicy::TVerdict TAdmissionPolicy::Admit(int id,
                                                   const std::string& peer,
                                                   TTime now, bool mayWait,
                                                   bool mayWaitForInput) {
  const auto count = FOfPeer.find(peer);
  if (count != FOfPeer.end() && count->second >= FMaxPerPeer)
    return TVerdict::Refused;
  if (FOpen.size() - FClosing < static_cast<std::size_t>(FMaxInAll)) {
    Insert(id, peer, now, TUnreadInput::Nothing);
    return TVerdict::Admitted;
  }
  // Connections closed for room end within moments, but a burst can close
  // them faster than their threads end: then a newcomer waits a little for
  // them (the flood waits in the listen queue meanwhile) rather than being
  // turned away. One whose whole request is here (a PMS) does not wait: it
  // takes a place at once, so at most one more is ending for each
  // connection being served.
  const TUnreadInput unread = FProbe.Unread(id);
  const std::size_t mayBeClosing =
      std::max<std::size_t>(1, static_cast<std::size_t>(FMaxInAll) / 4);
  if (unread != TUnreadInput::WholeRequest && FClosing >= mayBeClosing)
    return mayWait ? TVerdict::WaitForRoom : TVerdict::Refused;
  const bool newcomerSent = unread != TUnreadInput::Nothing;
  const int closed = ChooseToClose(peer, unread, now);
  if (closed < 0) {
    if (!newcomerSent && mayWaitForInput && !FSenders.empty())
      return TVerdict::WaitForInput;
    return TVerdict::Refused;
  }
  TOpen& victim = FOpen.at(closed);
  Unlist(closed, victim);
  victim.Closing = true;
  ++FClosing;
  FLastClosedPeer = victim.Peer;
  // Its slot counts as free from now on; its thread ends on its own.
  FProbe.CloseForRoom(closed);
  Insert(id, peer, now, unread);
  return TVerdict::RoomMade;
}

const std::string* TAdmissionPolicy::SilentPeerToClose(
    const std::string& newcomerPeer) const {
  if (FSilentPeers.empty()) return nullptr;
  const TPeerRank& most = *FSilentPeers.begin();
  const auto own = FSilentOf.find(newcomerPeer);
  if (own != FSilentOf.end() && own->second.size() + 1 >= most.Count)
    return &own->first;
  return &most.Peer;
}

int TAdmissionPolicy::ChooseToClose(const std::string& newcomerPeer,
                                    TUnreadInput newcomer, TTime now) {
  const bool newcomerSent = newcomer != TUnreadInput::Nothing;
  const bool newcomerWhole = newcomer == TUnreadInput::WholeRequest;
  // Input may wait unread when a connection's thread has not come to its
  // read yet (under a fast flood): it counts as sent now, and a whole
  // request as delivered. Each look takes one connection out of the
  // silent, so this ends.
  while (const std::string* peer = SilentPeerToClose(newcomerPeer)) {
    const int id = FSilentOf.at(*peer).begin()->second;
    TOpen& open = FOpen.at(id);
    const TUnreadInput unread = FProbe.Unread(id);
    if (unread == TUnreadInput::Nothing) return id;
    if (unread == TUnreadInput::WholeRequest) {
      Unlist(id, open);
      open.Delivered = true;
    } else {
      MarkSent(id, open, 0, now);
    }
  }
  if (!newcomerSent) return -1;  // the rest are making progress
  std::vector<int> seenSending;
  int chosen = -1;
  for (auto it = FSenders.begin(); it != FSenders.end();) {
    const int id = it->Id;
    const TUnreadInput unread = FProbe.Unread(id);
    if (unread == TUnreadInput::Nothing) {
      chosen = id;
      break;
    }
    if (unread == TUnreadInput::WholeRequest) {
      FOpen.at(id).Delivered = true;
      it = FSenders.erase(it);
      continue;
    }
    seenSending.push_back(id);  // input since its thread last read
    ++it;
  }
  for (int id : seenSending) MarkSent(id, FOpen.at(id), 0, now);
  // Everyone has sent since its thread last read (a flood that has just
  // come, before its threads have run): a whole request, which is served
  // and gone in moments, still takes the place of the one that has sent
  // least, rather than being turned away by connections that may never
  // finish theirs.
  if (chosen < 0 && newcomerWhole && !FSenders.empty())
    chosen = FSenders.begin()->Id;
  return chosen;
}

void TAdmissionPolicy::List(int id, const TOpen& open) {
  if (!open.MayBeClosed()) return;
  if (open.SentAny) {
    FSenders.insert(TSenderRank{open.LastInput, open.Bytes, open.Order, id});
    return;
  }
  TSilent& silent = FSilentOf[open.Peer];
  if (!silent.empty())
    FSilentPeers.erase(
        TPeerRank{silent.size(), silent.begin()->first, open.Peer});
  silent.emplace(open.Order, id);
  FSilentPeers.insert(
      TPeerRank{silent.size(), silent.begin()->first, open.Peer});
}

void TAdmissionPolicy::Unlist(int id, const TOpen& open) {
  if (!open.MayBeClosed()) return;
  if (open.SentAny) {
    FSenders.erase(TSenderRank{open.LastInput, open.Bytes, open.Order, id});
    return;
  }
  const auto silent = FSilentOf.find(open.Peer);
  if (silent == FSilentOf.end()) return;
  FSilentPeers.erase(TPeerRank{silent->second.size(),
                               silent->second.begin()->first, open.Peer});
  silent->second.erase({open.Order, id});
  if (silent->second.empty()) {
    FSilentOf.erase(silent);
    return;
  }
  FSilentPeers.insert(TPeerRank{silent->second.size(),
                                silent->second.begin()->first, open.Peer});
}

void TAdmissionPolicy::Insert(int id, const std::string& peer, TTime now,
                              TUnreadInput unread) {
  TOpen& open = FOpen[id];
  open = TOpen{};
  open.Peer = peer;
  open.Order = FNextOrder++;
  open.LastInput = now;
  open.SentAny = unread != TUnreadInput::Nothing;
  open.Delivered = unread == TUnreadInput::WholeRequest;
  List(id, open);
  ++FOfPeer[peer];
}

void TAdmissionPolicy::MarkSent(int id, TOpen& open, std::size_t bytes,
                                TTime now) {
  if (!open.MayBeClosed()) return;
  Unlist(id, open);
  open.SentAny = true;
  open.LastInput = now;
  open.Bytes += bytes;
  List(id, open);
}

void TAdmissionPolicy::NoteInput(int id, std::size_t bytes, TTime now) {
  const auto open = FOpen.find(id);
  if (open != FOpen.end()) MarkSent(id, open->second, bytes, now);
}

bool TAdmissionPolicy::NoteWholeRequest(int id) {
  const auto open = FOpen.find(id);
  if (open == FOpen.end() || open->second.Closing) return false;
  Unlist(id, open->second);
  open->second.Delivered = true;
  return true;
}

bool TAdmissionPolicy::Forget(int id) {
  const auto open = FOpen.find(id);
  if (open == FOpen.end()) return false;
  Unlist(id, open->second);
  if (open->second.Closing) --FClosing;
  const auto count = FOfPeer.find(open->second.Peer);
  if (count != FOfPeer.end() && --count->second <= 0) FOfPeer.erase(count);
  FOpen.erase(open);
  return true;
}

std::vector<int> TAdmissionPolicy::OpenIds() const {
  std::vector<int> ids;
  ids.reserve(FOpen.size());
  for (const auto& open : FOpen) ids.push_back(open.first);
  return ids;
}
