#include "encoderhost/EncoderHostClient.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/LogFile.h"
#include "net/SocketIo.h"
#include "encoder/IcDll.h"
#include "metrics/ServerMetrics.h"

namespace {

// What one read of a stream channel takes at the most; the frame reader
// joins messages across reads.
constexpr std::size_t kStreamReadBytes = 4096;

constexpr int kLongestPauseSeconds = 30;
const char* const kLogPrefix = "encoder host: ";
// Notices logged while waiting for one message; a library that shows
// dialogs in a loop does not fill the log within a deadline.
constexpr int kNoticesPerWait = 8;

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status))
    return "stopped by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status))
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "ended";
}

}  // namespace

TEncoderHostClient::TEncoderHostClient(THostCommand hostCommand,
                                       int timeoutSeconds, int startSeconds)
    : FHostCommand(std::move(hostCommand)),
      FStream(FHostCommand.ChannelAt == THostCommand::TChannelAt::StandardIo),
      FTimeoutSeconds(timeoutSeconds),
      FStartSeconds(std::max(startSeconds, timeoutSeconds)) {}

TEncoderHostClient::~TEncoderHostClient() {
  Stop();
  TMutexLock guard(FCallLock);
  EndHost();
}

bool TEncoderHostClient::Start(std::string& error) {
  TMutexLock guard(FCallLock);
  if (!Launch(error)) return false;
  std::string loadError;
  if (TryStartLaunched(&loadError)) return true;
  if (!loadError.empty()) {
    error = loadError;
    return false;
  }
  BeginPause();
  return true;
}

bool TEncoderHostClient::Call(const TEncoderRequest& request,
                              TEncoderReply& reply) {
  return Carry(request, &reply);
}

bool TEncoderHostClient::Post(const TEncoderRequest& request) {
  return Carry(request, nullptr);
}

bool TEncoderHostClient::Carry(const TEncoderRequest& request,
                               TEncoderReply* reply) {
  TMutexLock guard(FCallLock);
  if (request.Call == TEncoderCall::OpenPort) {
    FWantPort = true;
    FWantedPort = request.Argument;
  } else if (request.Call == TEncoderCall::ClosePort) {
    FWantPort = false;
  }
  if (!EnsureRunning()) return false;
  // A posted call's trouble was its own: this call goes to a new host.
  if (FPosted && !CollectPosted() && !EnsureRunning()) return false;
  if (HostEndedWhileIdle()) {
    // Nothing was asked of it yet: this call goes to a new host.
    const std::string ended = EndHost();
    WriteLog(kLogPrefix + std::string("the host ") + ended + " between calls (" +
             FLibrary + "); starting a new host");
    if (!EnsureRunning()) return false;
  }

  TOutcome outcome = TOutcome::Died;
  if (!reply) {
    if (Send(request)) {
      FPosted = request.Call;
      return true;
    }
  } else {
    SetInCall(true);
    outcome = Exchange(request, *reply);
    SetInCall(false);
    if (outcome == TOutcome::Answered) return true;
  }
  Recover(request.Call, outcome);
  return false;
}

bool TEncoderHostClient::CollectPosted() {
  const TEncoderCall posted = *FPosted;
  TEncoderReply reply;
  SetInCall(true);
  const TOutcome outcome = AwaitReply(posted, reply);
  SetInCall(false);
  if (outcome == TOutcome::Answered) {
    FPosted.reset();
    return true;
  }
  Recover(posted, outcome);
  return false;
}

void TEncoderHostClient::Recover(TEncoderCall call, TOutcome outcome) {
  const std::string ended = EndHost();
  std::string what;
  if (outcome == TOutcome::TimedOut)
    what = "timed out after " + std::to_string(FTimeoutSeconds) + " s";
  else if (outcome == TOutcome::Died)
    what = "failed: the host " + ended;
  else
    what = "failed: the host sent a malformed reply";
  // Which library and which of its functions, for the vendor's support.
  const std::string callOf =
      std::string(EncoderCallName(call)) + " of " + FLibrary + " ";
  if (Stopping()) {
    WriteLog(kLogPrefix + callOf + what + "; lockbridge is stopping, no new host");
    return;
  }
  WriteLog(kLogPrefix + callOf + what + "; starting a new host");
  NoteEncoderHostRestart();
  EnsureRunning();
}

void TEncoderHostClient::Stop() {
  TMutexLock guard(FPidLock);
  FStopping = true;
  // A call still waiting now is past the server's stop wait: end it.
  if (FInCall && FPid > 0) kill(FPid, SIGKILL);
}

bool TEncoderHostClient::Stopping() {
  TMutexLock guard(FPidLock);
  return FStopping;
}

void TEncoderHostClient::SetInCall(bool inCall) {
  TMutexLock guard(FPidLock);
  FInCall = inCall;
}

bool TEncoderHostClient::HostEndedWhileIdle() {
  // No request is out, so anything to read (or a hang-up) means it ended.
  return WaitFor(FChannel, POLLIN, kNoWait) == TWaitEnd::Ready;
}

bool TEncoderHostClient::EnsureRunning() {
  if (FChannel >= 0) return true;
  if (Stopping()) return false;
  if (FFailedStarts > 0 && TClock::now() < FRetryAt) {
    LogPauseOnce();
    return false;
  }
  std::string error;
  if (Launch(error) && TryStartLaunched(nullptr)) {
    if (FFailedStarts > 0)
      WriteLog(kLogPrefix + std::string("running again after ") +
               std::to_string(FFailedStarts) + " failed starts");
    FFailedStarts = 0;
    FSpellLogged = false;
    return true;
  }
  if (FChannel < 0 && !error.empty()) FLastStartFailure = error;
  BeginPause();
  LogPauseOnce();
  return false;
}

bool TEncoderHostClient::TryStartLaunched(std::string* loadError) {
  uint8_t buffer[kEncoderMessageLimit + 1];
  size_t size = 0;
  const TOutcome outcome = Receive(buffer, size, FStartSeconds);
  TEncoderLoadReport report;
  if (outcome == TOutcome::Answered && !DecodeLoadReport(buffer, size, report)) {
    EndHost();
    FLastStartFailure = "the host sent a malformed load report";
    return false;
  }
  if (outcome != TOutcome::Answered) {
    const std::string ended = EndHost();
    FLastStartFailure =
        outcome == TOutcome::TimedOut
            ? "no load report within " + std::to_string(FStartSeconds) + " s"
            : "the host " + ended + " while loading the library";
    return false;
  }
  if (!report.Loaded) {
    EndHost();
    FLastStartFailure = report.Error;
    if (loadError) *loadError = report.Error;
    return false;
  }
  // The start-up report names the library the host loaded.
  IcDllOrigin = TIcDllOrigin{report.Path, report.Simulated};
  FLibrary = report.Path;
  if (!FWantPort) return true;

  // The port the driver had opened, opened again as at start-up.
  TEncoderRequest open;
  open.Call = TEncoderCall::OpenPort;
  open.Argument = FWantedPort;
  TEncoderReply reply;
  const TOutcome opened = Exchange(open, reply);
  if (opened != TOutcome::Answered) {
    const std::string ended = EndHost();
    FLastStartFailure =
        opened == TOutcome::TimedOut
            ? "re-opening port " + std::to_string(FWantedPort) +
                  " timed out after " + std::to_string(FTimeoutSeconds) + " s"
            : "the host " + ended + " re-opening port " +
                  std::to_string(FWantedPort);
    return false;
  }
  if (reply.Code != 0)
    WriteLog(kLogPrefix + std::string("port ") + std::to_string(FWantedPort) +
             " could not be re-opened, code " + std::to_string(reply.Code));
  return true;
}

bool TEncoderHostClient::Launch(std::string& error) {
  int pair[2];
  const int type = FStream ? SOCK_STREAM : SOCK_SEQPACKET;
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot make the encoder host's channel: ") +
            std::strerror(errno);
    FLastStartFailure = error;
    return false;
  }
  pid_t pid = -1;
  const int failure = FLauncher.Spawn(FHostCommand, pair[1], pid);
  close(pair[1]);  // the host holds it now; its death must read as the end
  if (failure != 0) {
    close(pair[0]);
    error = "cannot start " + FHostCommand.Program + ": " + std::strerror(failure);
    FLastStartFailure = error;
    return false;
  }
  FChannel = pair[0];
  TMutexLock guard(FPidLock);
  FPid = pid;
  return true;
}

TEncoderHostClient::TOutcome TEncoderHostClient::Exchange(
    const TEncoderRequest& request, TEncoderReply& reply) {
  if (!Send(request)) return TOutcome::Died;
  return AwaitReply(request.Call, reply);
}

TEncoderHostClient::TOutcome TEncoderHostClient::AwaitReply(
    TEncoderCall call, TEncoderReply& reply) {
  uint8_t buffer[kEncoderMessageLimit + 1];
  size_t size = 0;
  const TOutcome outcome = Receive(buffer, size, FTimeoutSeconds);
  if (outcome != TOutcome::Answered) return outcome;
  if (!DecodeReply(buffer, size, reply) || reply.Call != call)
    return TOutcome::Garbled;
  return TOutcome::Answered;
}

bool TEncoderHostClient::Send(const TEncoderRequest& request) {
  const TEncoderBytes message =
      FStream ? FrameMessage(EncodeRequest(request)) : EncodeRequest(request);
  // A datagram goes whole; a stream may take a message in parts. A request
  // is far smaller than the socket's buffer, so the wait is for a host that
  // stopped reading, and then as long as a call may take.
  return WriteAll(FChannel, message.data(), message.size(),
                  TIoClock::now() + std::chrono::seconds(FTimeoutSeconds)) ==
         0;
}

TEncoderHostClient::TOutcome TEncoderHostClient::ReadStream(
    TClock::time_point deadline) {
  std::string bytes;
  const TReadResult read =
      ReadOnce(FChannel, bytes, kUntilClosed, kStreamReadBytes, deadline);
  if (read.End == TReadEnd::TimedOut) return TOutcome::TimedOut;
  if (read.End != TReadEnd::More && read.End != TReadEnd::Bound)
    return FFrames.Broken() ? TOutcome::Garbled : TOutcome::Died;
  FFrames.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return FFrames.Broken() ? TOutcome::Garbled : TOutcome::Answered;
}

TEncoderHostClient::TOutcome TEncoderHostClient::Receive(uint8_t* buffer,
                                                         size_t& size,
                                                         int seconds) {
  const TClock::time_point deadline =
      TClock::now() + std::chrono::seconds(seconds);
  int notices = 0;
  while (true) {
    const TOutcome outcome = ReceiveBefore(deadline, buffer, size);
    std::string notice;
    if (outcome != TOutcome::Answered || !DecodeNotice(buffer, size, notice))
      return outcome;
    if (++notices <= kNoticesPerWait) WriteLog(kLogPrefix + notice);
  }
}

TEncoderHostClient::TOutcome TEncoderHostClient::ReceiveBefore(
    TClock::time_point deadline, uint8_t* buffer, size_t& size) {
  while (true) {
    if (FStream) {
      if (std::optional<TEncoderBytes> message = FFrames.Take()) {
        size = message->size();
        std::copy(message->begin(), message->end(), buffer);
        return TOutcome::Answered;
      }
      if (FFrames.Broken()) return TOutcome::Garbled;
    }
    if (FStream) {
      // Answered here: bytes came and went to the frame reader.
      const TOutcome read = ReadStream(deadline);
      if (read != TOutcome::Answered) return read;
      continue;
    }
    switch (WaitFor(FChannel, POLLIN, deadline)) {
      case TWaitEnd::Ready:
      case TWaitEnd::Stopped:  // no stop descriptor: never
        break;
      case TWaitEnd::TimedOut:
        return TOutcome::TimedOut;
      case TWaitEnd::Failed:
        return TOutcome::Died;
    }
    // A datagram is read whole, in one call.
    // One more byte than any message may have: a longer one shows as such.
    const ssize_t got =
        recv(FChannel, buffer, kEncoderMessageLimit + 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return TOutcome::Died;
    if (static_cast<size_t>(got) > kEncoderMessageLimit) return TOutcome::Garbled;
    size = static_cast<size_t>(got);
    return TOutcome::Answered;
  }
}

std::string TEncoderHostClient::EndHost() {
  if (FChannel >= 0) close(FChannel);
  FChannel = -1;
  FFrames = TEncoderFrameReader();
  FPosted.reset();
  pid_t pid = -1;
  {
    TMutexLock guard(FPidLock);
    pid = FPid;
    FPid = -1;  // from here on Stop leaves it alone: it is being reaped
  }
  if (pid <= 0) return "ended";
  // A host that already ended keeps its own status: a zombie ignores this.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return HowItEnded(status);
}

void TEncoderHostClient::BeginPause() {
  ++FFailedStarts;
  const int shift = std::min(FFailedStarts - 1, 5);
  const int seconds = std::min(1 << shift, kLongestPauseSeconds);
  FRetryAt = TClock::now() + std::chrono::seconds(seconds);
}

void TEncoderHostClient::LogPauseOnce() {
  if (FSpellLogged) return;
  FSpellLogged = true;
  WriteLog(kLogPrefix + std::string("cannot start (") + FLastStartFailure +
           "); encoder calls fail until it runs, a new start is tried after "
           "a pause growing to " +
           std::to_string(kLongestPauseSeconds) + " s");
}
