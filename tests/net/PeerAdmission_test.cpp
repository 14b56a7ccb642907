// What start-up says about AllowedPeers, and when it refuses to go on.
#include "core/PeerAdmission.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/Errors.h"
#include "core/InterfaceKind.h"

namespace {

TEST(PeerAdmissionTest, PoliceNeedsAllowedPeersTheOthersWarn) {
  struct TCase {
    int Kind;
    const char* AllowedPeers;
    const char* Line;  // null: start-up stops
  };
  const char* const kEveryone =
      "AllowedPeers 未设置：接受任何地址的连接，在设置之前任何主机都能发卡";
  const std::vector<TCase> cases = {
      {kDoorlockInterface, "", kEveryone},
      {kMemberInterface, " ", kEveryone},
      {kPoliceInterface, "", nullptr},
      {kPoliceInterface, "  ", nullptr},
      {kPoliceInterface, "10.0.0.7", "AllowedPeers：只接受 10.0.0.7"},
      {kDoorlockInterface, "10.0.0.0/8", "AllowedPeers：只接受 10.0.0.0/8"},
      {kDoorlockInterface, "10.0.0.0/33", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + " '" + c.AllowedPeers + "'");
    if (c.Line) {
      EXPECT_EQ(AdmissionLine(c.Kind, c.AllowedPeers), c.Line);
    } else {
      EXPECT_THROW(AdmissionLine(c.Kind, c.AllowedPeers), EConfigError);
    }
  }
  try {
    AdmissionLine(kPoliceInterface, "");
  } catch (const EConfigError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("AllowedPeers"), std::string::npos);
    EXPECT_NE(text.find("section Security"), std::string::npos);
  }
}

}  // namespace
