// Whom the listener closes at the cap in all, and whom it refuses: the rule
// alone, with a fake clock (times passed in) and fake connections (what
// each holds unread, which were closed).
#include "net/AdmissionPolicy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using TVerdict = TAdmissionPolicy::TVerdict;
using TTime = TAdmissionPolicy::TTime;

TTime At(int ms) { return TTime{} + std::chrono::milliseconds(ms); }

class TFakeConnections : public TConnectionProbe {
 public:
  std::map<int, TUnreadInput> UnreadOf;  // absent: nothing waits
  std::vector<int> Closed;

  TUnreadInput Unread(int id) override {
    const auto unread = UnreadOf.find(id);
    return unread == UnreadOf.end() ? TUnreadInput::Nothing : unread->second;
  }
  void CloseForRoom(int id) override { Closed.push_back(id); }
};

constexpr int kNeverSent = -1;
constexpr int kDelivered = -2;

// One open connection and what it has done by the time the newcomer comes.
struct TOpenConnection {
  int Id;
  const char* Peer;
  int AcceptedMs;
  int LastInputMs;  // a part of its request was read then; or kNeverSent, kDelivered
  std::size_t Bytes;
  TUnreadInput Unread;  // what waits unread when the newcomer comes
};

struct TCase {
  const char* Name;
  std::vector<TOpenConnection> Open;  // fill the cap in all exactly
  TUnreadInput Newcomer;              // what the newcomer has sent
  TVerdict Verdict;
  int ClosedId;  // -1: none
  const char* NewcomerPeer = "new";
};

constexpr auto kNothing = TUnreadInput::Nothing;
constexpr auto kPart = TUnreadInput::Part;
constexpr auto kWhole = TUnreadInput::WholeRequest;

TEST(AdmissionPolicyTest, AtTheCapTheConnectionThatHasDoneLeastIsClosed) {
  const std::vector<TCase> cases = {
      {"the newcomer takes the place of the one silent longest",
       {{1, "a", 0, kNeverSent, 0, kNothing},
        {2, "b", 100, kNeverSent, 0, kNothing}},
       kNothing, TVerdict::RoomMade, 1},
      // The slow PMS: it opened first and sent a part, an idle flood
      // came after.
      {"a part sent outlives every silent one, however young",
       {{1, "pms", 0, 10, 40, kNothing},
        {2, "a", 500, kNeverSent, 0, kNothing},
        {3, "b", 900, kNeverSent, 0, kNothing}},
       kNothing, TVerdict::RoomMade, 2},
      {"of the silent, the address holding the most goes first",
       {{1, "pms", 0, kNeverSent, 0, kNothing},
        {2, "f", 100, kNeverSent, 0, kNothing},
        {3, "f", 200, kNeverSent, 0, kNothing}},
       kNothing, TVerdict::RoomMade, 2},
      // The PMS that opened before its request was ready, and a flood from
      // one address per connection.
      {"the newcomer counts with its own address",
       {{1, "pms", 0, kNeverSent, 0, kNothing},
        {2, "f", 100, kNeverSent, 0, kNothing},
        {3, "g", 200, kNeverSent, 0, kNothing}},
       kNothing, TVerdict::RoomMade, 3, "g"},
      {"an idle newcomer never closes one making progress",
       {{1, "a", 0, 10, 40, kNothing}, {2, "b", 5, 20, 40, kNothing}},
       kNothing, TVerdict::Refused, -1},
      {"a newcomer that has begun closes the stalest part",
       {{1, "a", 0, 300, 40, kNothing}, {2, "b", 50, 100, 40, kNothing}},
       kPart, TVerdict::RoomMade, 2},
      {"a newcomer with its whole request closes the stalest part",
       {{1, "a", 0, 300, 40, kNothing}, {2, "b", 50, 100, 40, kNothing}},
       kWhole, TVerdict::RoomMade, 2},
      {"silent before partial for a newcomer that has begun",
       {{1, "a", 0, 100, 40, kNothing},
        {2, "b", 200, kNeverSent, 0, kNothing}},
       kWhole, TVerdict::RoomMade, 2},
      {"last byte at the same time: fewer bytes first",
       {{1, "a", 0, 200, 100, kNothing}, {2, "b", 50, 200, 10, kNothing}},
       kPart, TVerdict::RoomMade, 2},
      {"a delivered request is never closed",
       {{1, "a", 0, kDelivered, 0, kNothing},
        {2, "b", 50, kDelivered, 0, kNothing}},
       kWhole, TVerdict::Refused, -1},
      {"input unread counts as sent now",
       {{1, "a", 0, kNeverSent, 0, kPart},
        {2, "b", 100, kNeverSent, 0, kNothing}},
       kNothing, TVerdict::RoomMade, 2},
      {"a whole request unread is kept",
       {{1, "a", 0, kNeverSent, 0, kWhole}, {2, "b", 100, 150, 5, kNothing}},
       kWhole, TVerdict::RoomMade, 2},
      {"everyone has input unread: an idle newcomer is refused",
       {{1, "a", 0, kNeverSent, 0, kPart}, {2, "b", 100, kNeverSent, 0, kWhole}},
       kNothing, TVerdict::Refused, -1},
      // A flood that has just come, its threads not yet at their reads.
      {"everyone has input unread: a whole request closes the least sent",
       {{1, "a", 0, 10, 900, kPart}, {2, "b", 100, kNeverSent, 0, kPart}},
       kWhole, TVerdict::RoomMade, 2},
      {"everyone has input unread: a newcomer with a part is refused",
       {{1, "a", 0, 10, 900, kPart}, {2, "b", 100, kNeverSent, 0, kPart}},
       kPart, TVerdict::Refused, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeConnections connections;
    TAdmissionPolicy policy(10, static_cast<int>(c.Open.size()), connections);
    for (const TOpenConnection& open : c.Open)
      ASSERT_EQ(policy.Admit(open.Id, open.Peer, At(open.AcceptedMs), true),
                TVerdict::Admitted);
    for (const TOpenConnection& open : c.Open) {
      if (open.LastInputMs == kDelivered)
        ASSERT_TRUE(policy.NoteWholeRequest(open.Id));
      else if (open.LastInputMs != kNeverSent)
        policy.NoteInput(open.Id, open.Bytes, At(open.LastInputMs));
      connections.UnreadOf[open.Id] = open.Unread;
    }
    constexpr int kNewcomer = 99;
    connections.UnreadOf[kNewcomer] = c.Newcomer;
    EXPECT_EQ(policy.Admit(kNewcomer, c.NewcomerPeer, At(1000), true),
              c.Verdict);
    EXPECT_EQ(connections.Closed,
              c.ClosedId < 0 ? std::vector<int>{} : std::vector<int>{c.ClosedId});
    if (c.ClosedId >= 0) {
      EXPECT_EQ(policy.LastClosedPeer(),
                c.Open[static_cast<std::size_t>(c.ClosedId - 1)].Peer);
      EXPECT_FALSE(policy.NoteWholeRequest(c.ClosedId))
          << "a request that arrives after its connection was closed is served";
    }
  }
}

TEST(AdmissionPolicyTest, ASilentNewcomerIsLookedAtAgainWhenOnlyPartsAreLeft) {
  // A PMS accepted before its request came, at a cap held by connections
  // that each sent a part: asked to wait for its first bytes, then judged
  // by them. A silent one with nobody silent to replace, or with no wait
  // allowed, is refused as before.
  TFakeConnections connections;
  TAdmissionPolicy policy(10, 2, connections);
  ASSERT_EQ(policy.Admit(1, "f", At(0), true), TVerdict::Admitted);
  ASSERT_EQ(policy.Admit(2, "g", At(1), true), TVerdict::Admitted);
  policy.NoteInput(1, 1000, At(2));
  policy.NoteInput(2, 1000, At(3));

  EXPECT_EQ(policy.Admit(3, "pms", At(10), true, true), TVerdict::WaitForInput);
  EXPECT_EQ(policy.Admit(3, "pms", At(10), true, false), TVerdict::Refused);
  EXPECT_TRUE(connections.Closed.empty());
  connections.UnreadOf[3] = TUnreadInput::WholeRequest;
  EXPECT_EQ(policy.Admit(3, "pms", At(60), true, false), TVerdict::RoomMade);
  EXPECT_EQ(connections.Closed, std::vector<int>{1}) << "the stalest part";

  // Every other one delivered: no waiting for a newcomer's bytes either.
  TFakeConnections delivered;
  TAdmissionPolicy full(10, 1, delivered);
  ASSERT_EQ(full.Admit(1, "a", At(0), true), TVerdict::Admitted);
  ASSERT_TRUE(full.NoteWholeRequest(1));
  EXPECT_EQ(full.Admit(2, "b", At(1), true, true), TVerdict::Refused);
}

TEST(AdmissionPolicyTest, AnIdleFloodNeverClosesASlowRequest) {
  // A PMS sends the first part of its request, then the rest half a second
  // later, while idle connections keep coming, each new one at the cap.
  TFakeConnections connections;
  TAdmissionPolicy policy(1000, 4, connections);
  ASSERT_EQ(policy.Admit(1, "pms", At(0), true), TVerdict::Admitted);
  policy.NoteInput(1, 100, At(1));
  int id = 2;
  for (int ms = 2; ms < 500; ms += 2, ++id) {
    const TVerdict verdict = policy.Admit(id, "flood", At(ms), false);
    ASSERT_NE(verdict, TVerdict::Refused) << ms;
    // Each closed connection's thread ends at once.
    for (int closed : connections.Closed) policy.Forget(closed);
    connections.Closed.clear();
  }
  EXPECT_TRUE(policy.NoteWholeRequest(1));
}

TEST(AdmissionPolicyTest, CapsAndConnectionsStillEnding) {
  TFakeConnections connections;
  // A cap of 4 in all: one connection closed for room may still be ending.
  TAdmissionPolicy policy(2, 4, connections);
  EXPECT_EQ(policy.Admit(1, "a", At(0), true), TVerdict::Admitted);
  EXPECT_EQ(policy.Admit(2, "a", At(1), true), TVerdict::Admitted);
  EXPECT_EQ(policy.Admit(3, "a", At(2), true), TVerdict::Refused)
      << "over the cap per peer";
  EXPECT_EQ(policy.Admit(3, "b", At(3), true), TVerdict::Admitted);
  EXPECT_EQ(policy.Admit(4, "c", At(4), true), TVerdict::Admitted);

  EXPECT_EQ(policy.Admit(5, "d", At(10), true), TVerdict::RoomMade);
  EXPECT_EQ(connections.Closed, std::vector<int>{1});
  // Connection 1 is still ending: an idle newcomer waits, or is refused
  // when it may not wait; one with its whole request goes ahead.
  EXPECT_EQ(policy.Admit(6, "e", At(11), true), TVerdict::WaitForRoom);
  EXPECT_EQ(policy.Admit(6, "e", At(12), false), TVerdict::Refused);
  connections.UnreadOf[7] = kWhole;
  EXPECT_EQ(policy.Admit(7, "f", At(13), true), TVerdict::RoomMade);
  EXPECT_EQ(connections.Closed, (std::vector<int>{1, 2}));

  // Once their threads end, the places are free again, peer counts too.
  EXPECT_TRUE(policy.Forget(1));
  EXPECT_TRUE(policy.Forget(2));
  EXPECT_FALSE(policy.Forget(2));
  EXPECT_EQ(policy.Admit(8, "a", At(20), true), TVerdict::RoomMade);
  EXPECT_EQ(connections.Closed, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(policy.Forget(3));
  EXPECT_TRUE(policy.Forget(4));
  EXPECT_EQ(policy.Admit(9, "a", At(21), true), TVerdict::Admitted);
  EXPECT_EQ(policy.Admit(10, "a", At(22), true), TVerdict::Refused)
      << "over the cap per peer";
}

}  // namespace
