#include "core/AdmissionPolicy.h"

#include <algorithm>
#include <tuple>

bool TAdmissionPolicy::TRank::operator<(const TRank& other) const {
  return std::tie(SentAny, LastInput, Bytes, Order) <
         std::tie(other.SentAny, other.LastInput, other.Bytes, other.Order);
}

TAdmissionPolicy::TAdmissionPolicy(int maxConnectionsPerPeer,
                                   int maxConnections, TConnectionProbe& probe)
    : FMaxPerPeer(maxConnectionsPerPeer),
      FMaxInAll(maxConnections),
      FProbe(probe) {}

TAdmissionPolicy::TRank TAdmissionPolicy::RankOf(int id, const TOpen& open) {
  return TRank{open.SentAny, open.LastInput, open.Bytes, open.Order, id};
}

TAdmissionPolicy::TVerdict TAdmissionPolicy::Admit(int id,
                                                   const std::string& peer,
                                                   TTime now, bool mayWait) {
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
  const int closed = ChooseToClose(unread != TUnreadInput::Nothing, now);
  if (closed < 0) return TVerdict::Refused;
  TOpen& victim = FOpen.at(closed);
  FWaiting.erase(RankOf(closed, victim));
  victim.Closing = true;
  ++FClosing;
  FLastClosedPeer = victim.Peer;
  // Its slot counts as free from now on; its thread ends on its own.
  FProbe.CloseForRoom(closed);
  Insert(id, peer, now, unread);
  return TVerdict::RoomMade;
}

int TAdmissionPolicy::ChooseToClose(bool newcomerSent, TTime now) {
  // Input may wait unread when a connection's thread has not come to its
  // read yet (under a fast flood): it counts as sent now, and a whole
  // request as delivered.
  std::vector<int> seenSending;
  int chosen = -1;
  for (auto it = FWaiting.begin(); it != FWaiting.end();) {
    if (it->SentAny && !newcomerSent) break;  // making progress: kept
    const int id = it->Id;
    const TUnreadInput unread = FProbe.Unread(id);
    if (unread == TUnreadInput::Nothing) {
      chosen = id;
      break;
    }
    if (unread == TUnreadInput::WholeRequest) {
      FOpen.at(id).Delivered = true;
      it = FWaiting.erase(it);
      continue;
    }
    seenSending.push_back(id);  // input since its thread last read
    ++it;
  }
  for (int id : seenSending) MarkSent(id, FOpen.at(id), 0, now);
  return chosen;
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
  if (open.MayBeClosed()) FWaiting.insert(RankOf(id, open));
  ++FOfPeer[peer];
}

void TAdmissionPolicy::MarkSent(int id, TOpen& open, std::size_t bytes,
                                TTime now) {
  if (!open.MayBeClosed()) return;
  FWaiting.erase(RankOf(id, open));
  open.SentAny = true;
  open.LastInput = now;
  open.Bytes += bytes;
  FWaiting.insert(RankOf(id, open));
}

void TAdmissionPolicy::NoteInput(int id, std::size_t bytes, TTime now) {
  const auto open = FOpen.find(id);
  if (open != FOpen.end()) MarkSent(id, open->second, bytes, now);
}

bool TAdmissionPolicy::NoteWholeRequest(int id) {
  const auto open = FOpen.find(id);
  if (open == FOpen.end() || open->second.Closing) return false;
  if (!open->second.Delivered) {
    FWaiting.erase(RankOf(id, open->second));
    open->second.Delivered = true;
  }
  return true;
}

bool TAdmissionPolicy::Forget(int id) {
  const auto open = FOpen.find(id);
  if (open == FOpen.end()) return false;
  if (open->second.MayBeClosed()) FWaiting.erase(RankOf(id, open->second));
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
