// Text from outside written into the log: it may span lines, but no line of
// it passes for an entry, and no control character reaches a terminal.
#include "base/LogLineGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LogLineGuardTest, ForgedEntriesAreMarkedAndControlsEscaped) {
  struct TCase {
    const char* Name;
    std::string Message;
    std::string Written;
  };
  const std::vector<TCase> cases = {
      {"plain text stays", "收到消息: <a/>", "收到消息: <a/>"},
      {"a request's lines stay", "<a>\r\n  <b/>\r\n</a>\tx",
       "<a>\r\n  <b/>\r\n</a>\tx"},
      {"forged entry after CR LF", "x\r\n2026-12-15 10:00:00 完成一次操作",
       "x\r\n> 2026-12-15 10:00:00 完成一次操作"},
      {"forged entry after LF alone", "x\n2026-12-15 10:00:00 y",
       "x\n> 2026-12-15 10:00:00 y"},
      {"forged entry after CR alone", "x\r2026-12-15 10:00:00 y",
       "x\r> 2026-12-15 10:00:00 y"},
      {"every such line", "\r\n1\r\n\r\n2", "\r\n> 1\r\n\r\n> 2"},
      {"the first line follows the stamp", "2026 x", "2026 x"},
      {"escape sequences", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 controls of UTF-8", "a\xc2\x9b" "2J\xc2\x85", "a\\u009b2J\\u0085"},
      {"other UTF-8 stays", "\xc2\xa0\xe5\xae\x8c", "\xc2\xa0\xe5\xae\x8c"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GuardLogText(c.Message), c.Written);
  }
}

}  // namespace
