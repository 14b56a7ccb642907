// What start-up says about AllowedPeers, and when it refuses to go on.
#include "net/PeerAdmission.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Errors.h"
#include "base/InterfaceKind.h"

namespace {

TEST(PeerAdmissionTest, PoliceNeedsAllowedPeersTheOthersWarn) {
  struct TCase {
    int Kind;
    const char* AllowedPeers;
    const char* Line;  // null: start-up stops
    bool Warning;
  };
  const char* const kEveryone =
      "AllowedPeers 未设置：接受任何地址的连接，在设置之前任何主机都能发卡";
  // A blank list counts as unset: the door lock and member kinds go on with a warning, the police
  // kind stops. The last row stops for another reason: an IPv4 prefix ends at 32, so /33 is
  // malformed for whatever kind.
  const std::vector<TCase> cases = {
      {kDoorlockInterface, "", kEveryone, true},
      {kMemberInterface, " ", kEveryone, true},
      {kPoliceInterface, "", nullptr, false},
      {kPoliceInterface, "  ", nullptr, false},
      {kPoliceInterface, "10.0.0.7", "AllowedPeers：只接受 10.0.0.7", false},
      {kDoorlockInterface, "10.0.0.0/8", "AllowedPeers：只接受 10.0.0.0/8", false},
      {kDoorlockInterface, "10.0.0.0/33", nullptr, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + " '" + c.AllowedPeers + "'");
    if (c.Line) {
      const TAdmission admission = AdmissionOf(c.Kind, c.AllowedPeers);
      EXPECT_EQ(admission.Line, c.Line);
      EXPECT_EQ(admission.Warning, c.Warning);
    } else {
      EXPECT_THROW(AdmissionOf(c.Kind, c.AllowedPeers), EConfigError);
    }
  }
  // The loop has shown that this call throws; here the message must name both the setting and its
  // section.
  try {
    AdmissionOf(kPoliceInterface, "");
  } catch (const EConfigError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("AllowedPeers"), std::string::npos);
    EXPECT_NE(text.find("section Security"), std::string::npos);
  }
}

TEST(PeerAdmissionTest, OnlyThisMachineListedWarnsThatOtherHostsAreRefused) {
  // What the package installs: the hotel must still add its PMS.
  struct TCase {
    const char* AllowedPeers;
    bool OnlyThisMachine;
  };
  const std::vector<TCase> cases = {
      {"127.0.0.1, ::1", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"127.0.0.0/8", true},
      {"127.0.0.1, ::1, 192.168.1.20", false},
      {"127.0.0.0/7", false},  // reaches 126.x, not this machine
      {"::1/127", false},
      {"10.0.0.7", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.AllowedPeers);
    const TAdmission admission = AdmissionOf(kDoorlockInterface, c.AllowedPeers);
    EXPECT_EQ(admission.Warning, c.OnlyThisMachine) << admission.Line;
    // A find result of 0 means that the line starts with this text; whatever follows it is left
    // open.
    EXPECT_EQ(admission.Line.find("AllowedPeers 只列出本机") == 0,
              c.OnlyThisMachine)
        << admission.Line;
  }
}

}  // namespace
