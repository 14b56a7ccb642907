// The deepest request the framing lets through, on the connection thread's
// own (small) stack: elements nested as far as 16384 bytes allow inside an
// IssueCard value are read, the request is answered, and the server lives on.
#include <gtest/gtest.h>

#include "tests/support/ServerUnderTest.h"

namespace {

// An IssueCard whose room code is "5" wrapped in `depth` empty elements.
std::string IssueCardWithDeepRoom(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<x>";
    close += "</x>";
  }
  return "<R type=\"IssueCard\"><a/><b>r</b><c>1</c><d>2</d><e>" + open + "5" +
         close +
         "</e><f>G</f><g>2026-12-15</g><h>14:00:00</h><i>2026-12-17</i>"
         "<j>12:00:00</j><k>0</k></R>";
}

TEST(DeepRequest, NestingUpToTheSizeLimitIsAnsweredAndTheServerServesOn) {
  int depth = 0;
  while (IssueCardWithDeepRoom(depth + 1).size() <= 16384) ++depth;
  ASSERT_GT(depth, 2000);

  TServerUnderTest server;
  ASSERT_TRUE(server.Start());
  // No card on the stand-in encoder: the issue fails, but it is answered.
  const TWireReply deep = server.Send(IssueCardWithDeepRoom(depth) + '\0');
  EXPECT_FALSE(deep.TimedOut);
  EXPECT_NE(deep.Bytes.find("<ResultCode>500</ResultCode>"), std::string::npos)
      << deep.Bytes;
  EXPECT_NE(server.Log().find("房间(5)发卡失败"), std::string::npos);

  const TWireReply next = server.Send(std::string("<R type=\"ReadCard\"/>") + '\0');
  EXPECT_NE(next.Bytes.find("<ResultCode>500</ResultCode>"), std::string::npos);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
