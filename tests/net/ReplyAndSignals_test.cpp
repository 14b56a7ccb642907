// The reply writer and the shutdown signal pipe.
#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/Connection.h"
#include "core/SignalPipe.h"

namespace {

class TRecordingConnection : public TConnection {
 public:
  void WriteBytes(const std::string& bytes) override { Writes.push_back(bytes); }
  std::vector<std::string> Writes;
};

TEST(SendReplyTest, WritesDocumentAndNulInOneCall) {
  TRecordingConnection connection;
  const std::string document = "<DoorResponse>\xE6\x88\x90</DoorResponse>";
  SendReply(connection, document);
  EXPECT_EQ(connection.Writes, std::vector<std::string>{document + '\0'});
}

TEST(SendReplyTest, IllFormedBytesNeverReachTheWire) {
  TRecordingConnection connection;
  SendReply(connection, "a\xFF" "b");
  EXPECT_EQ(connection.Writes, std::vector<std::string>{std::string("a?b\0", 4)});
}

// A NUL inside a value would end the reply for the peer, which reads up to
// the first one.
TEST(SendReplyTest, NulInsideTheDocumentDoesNotCutTheReply) {
  TRecordingConnection connection;
  SendReply(connection, std::string("<R>a\0b</R>", 10));
  EXPECT_EQ(connection.Writes,
            std::vector<std::string>{std::string("<R>a?b</R>\0", 11)});
}

bool Readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, 0) == 1;
}

TEST(SignalPipeTest, TermAndIntBecomeAReadableByte) {
  const int fd = InstallShutdownSignalPipe();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(InstallShutdownSignalPipe(), fd);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_FALSE(Readable(fd));
    raise(signal);  // would end the test program without our handler
    EXPECT_TRUE(Readable(fd));
    WaitForShutdownSignal();  // returns at once: the byte is there
  }
  EXPECT_FALSE(Readable(fd));
}

}  // namespace
