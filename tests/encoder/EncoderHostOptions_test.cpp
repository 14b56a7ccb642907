// How long one encoder library call may take, as read from Option.ini: the
// value start-up's check warns about is the value the host is given.
#include "encoderhost/EncoderHostOptions.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace {

TEST(EncoderHostOptions, ACallTimeOutsideASecondToAMinuteGivesTheDefault) {
  const struct {
    const char* Value;
    int Seconds;
  } kCases[] = {{"1", 1}, {"60", 60}, {"61", 5}, {"99", 5},
                {"0", 5}, {"-3", 5},  {"x", 5},  {"", 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Value);
    TTempDir dir;
    WriteWholeFile(dir.File("Option.ini"),
                   std::string("[DoorlockOption]\nEncoderTimeoutSeconds=") +
                       c.Value + "\n");
    EXPECT_EQ(ReadEncoderHostOptions(dir.File("Option.ini"), dir.Dir())
                  .TimeoutSeconds,
              c.Seconds);
  }
}

}  // namespace
