// The reply writer and the shutdown signal pipe.
#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "net/Connection.h"
#include "net/SignalPipe.h"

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

bool ReadableWithin(int fd, int timeoutMs) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, timeoutMs) == 1;
}

TEST(SendReplyTest, ControlCharactersInValuesAreNotSentRaw) {
  TRecordingConnection connection;
  SendReply(connection, "<CardNo>\x01" "a\x1b[2J\x7f</CardNo>\r\n\t");
  EXPECT_EQ(connection.Writes,
            std::vector<std::string>{
                std::string("<CardNo>?a?[2J\x7f</CardNo>\r\n\t\0", 28)});
}

TEST(SignalPipeTest, TermAndIntSentToTheProcessBecomeAReadableByte) {
  const int fd = InstallShutdownSignalPipe();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(InstallShutdownSignalPipe(), fd);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_FALSE(ReadableWithin(fd, 0));
    // As a supervisor sends it; would end the test program if not taken.
    kill(getpid(), signal);
    EXPECT_TRUE(ReadableWithin(fd, 10000));
    WaitForShutdownSignal();  // returns at once: the byte is there
  }
  EXPECT_FALSE(ReadableWithin(fd, 0));
}

// No thread started after the install is ever interrupted by a handler: that
// is what lets the signal through while a sanitizer defers handlers.
TEST(SignalPipeTest, ThreadsStartedAfterTheInstallKeepTheSignalsBlocked) {
  InstallShutdownSignalPipe();
  bool termBlocked = false, intBlocked = false;
  std::thread([&] {
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    termBlocked = sigismember(&current, SIGTERM) == 1;
    intBlocked = sigismember(&current, SIGINT) == 1;
  }).join();
  EXPECT_TRUE(termBlocked);
  EXPECT_TRUE(intBlocked);
}

}  // namespace
