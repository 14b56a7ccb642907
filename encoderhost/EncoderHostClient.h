// lockbridge's side of lockbridge-encoder-host: starts the host, sends it
// one encoder call at a time and waits for the answer with a deadline. A
// call that passes the deadline, or a host that dies, costs that call only:
// the host is killed, a new one started and the port the driver had opened
// opened again, and the call is answered as not carried out. A host that
// cannot be started is tried again after a growing pause (1 s doubling up
// to 30 s), so a library that crashes on every start never makes a loop;
// calls in the pause fail at once. Each spell of failed starts is logged
// once, and its end once.
//
// The host is either the Linux host, over a SOCK_SEQPACKET pair, or the
// Windows host under Wine, over a stream pair as its standard input and
// output with each message framed (EncoderFrame.h); the rest is the same.
//
// Thread contract: Start from the main thread before any call. Call from
// any thread; calls are carried out one at a time (FCallLock), in the order
// the lock grants them, each by the host then running. Stop from any
// thread, also while a call waits: it kills the host, so that call ends at
// once, and no host is started again. The destructor (after Stop, with no
// call running) reaps the host and joins the launcher's thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/Mutex.h"
#include "encoderhost/EncoderFrame.h"
#include "encoderhost/EncoderMessage.h"
#include "encoderhost/HostLauncher.h"

class TEncoderHostClient {
 public:
  // startSeconds bounds a host's start up to its load report (Wine's start
  // takes longer than a call); at least timeoutSeconds.
  TEncoderHostClient(THostCommand hostCommand, int timeoutSeconds,
                     int startSeconds);
  ~TEncoderHostClient();
  TEncoderHostClient(const TEncoderHostClient&) = delete;
  TEncoderHostClient& operator=(const TEncoderHostClient&) = delete;

  // Starts the host and waits (with the deadline) for its report on the
  // library. False with error when the host program cannot be run or the
  // library or one of its functions cannot be bound (error is then the
  // binding's own message). A host that dies or hangs before it reports
  // is not an error here: lockbridge runs, and calls retry the start.
  bool Start(std::string& error) EXCLUDES(FCallLock);

  // Carries out request on the host. True with reply filled when the
  // library answered; false when the call could not be carried out (no
  // host in a pause of failed starts, deadline passed, host died, stopping).
  bool Call(const TEncoderRequest& request, TEncoderReply& reply)
      EXCLUDES(FCallLock);
  // Sends request without waiting for its answer, for a call whose result
  // nobody reads (the beep after every card): the answer is collected,
  // within the deadline, before the next call is sent, so a card costs one
  // round trip to the host instead of two. A posted call that passes the
  // deadline or kills the host is logged as Call's are, and the next call
  // goes to a new host. False when it could not be sent.
  bool Post(const TEncoderRequest& request) EXCLUDES(FCallLock);

  void Stop() EXCLUDES(FPidLock);

 private:
  enum class TOutcome { Answered, TimedOut, Died, Garbled };
  using TClock = std::chrono::steady_clock;

  // Call and Post: reply null for a post.
  bool Carry(const TEncoderRequest& request, TEncoderReply* reply) EXCLUDES(FCallLock);
  // Takes the posted call's answer; false (host ended, logged) when it does
  // not come within the deadline or is not that call's.
  bool CollectPosted() REQUIRES(FCallLock);
  // After a call's failure: ends the host, logs what happened to call and
  // starts a new host unless lockbridge is stopping.
  void Recover(TEncoderCall call, TOutcome outcome) REQUIRES(FCallLock);
  bool EnsureRunning() REQUIRES(FCallLock);
  // The running host died (or spoke out of turn) since the last call.
  bool HostEndedWhileIdle() REQUIRES(FCallLock);
  // Starts a host process; false (error and FLastStartFailure set) when the
  // program cannot be run.
  bool Launch(std::string& error) REQUIRES(FCallLock);
  // Reads the launched host's report and re-opens the wanted port. On
  // failure the host is gone and FLastStartFailure says why; loadError gets
  // the binding's message when the library could not be bound.
  bool TryStartLaunched(std::string* loadError) REQUIRES(FCallLock);
  bool Send(const TEncoderRequest& request) REQUIRES(FCallLock);
  TOutcome Exchange(const TEncoderRequest& request, TEncoderReply& reply)
      REQUIRES(FCallLock);
  // Waits, with the deadline, for the answer to call.
  TOutcome AwaitReply(TEncoderCall call, TEncoderReply& reply) REQUIRES(FCallLock);
  // The next message within seconds; notices meanwhile go to the log.
  TOutcome Receive(uint8_t* buffer, size_t& size, int seconds) REQUIRES(FCallLock);
  // The next message of any kind before deadline.
  TOutcome ReceiveBefore(TClock::time_point deadline, uint8_t* buffer,
                         size_t& size) REQUIRES(FCallLock);
  // Waits for what there is to read before deadline and gives it to FFrames
  // (stream channel only): Answered once bytes went there, else TimedOut,
  // Garbled (the stream broken) or Died (the host's end gone).
  TOutcome ReadStream(TClock::time_point deadline) REQUIRES(FCallLock);
  // Kills and reaps the host; describes how it ended ("stopped by signal
  // 11", "exited with status 1").
  std::string EndHost() REQUIRES(FCallLock);
  void BeginPause() REQUIRES(FCallLock);
  void LogPauseOnce() REQUIRES(FCallLock);
  bool Stopping() EXCLUDES(FPidLock);
  void SetInCall(bool inCall) EXCLUDES(FPidLock);

  const THostCommand FHostCommand;
  const bool FStream;  // the channel is a framed stream, not datagrams
  const int FTimeoutSeconds;
  const int FStartSeconds;
  THostLauncher FLauncher;

  // Held for a whole call, so calls go to the host one at a time.
  TMutex FCallLock;
  int FChannel GUARDED_BY(FCallLock) = -1;  // our end of the socket pair; -1: no host
  // What came on a stream channel so far.
  TEncoderFrameReader FFrames GUARDED_BY(FCallLock);
  // The driver opened a port (and did not close it).
  bool FWantPort GUARDED_BY(FCallLock) = false;
  int32_t FWantedPort GUARDED_BY(FCallLock) = 0;
  int FFailedStarts GUARDED_BY(FCallLock) = 0;  // in the current spell
  bool FSpellLogged GUARDED_BY(FCallLock) = false;
  std::string FLastStartFailure GUARDED_BY(FCallLock);
  TClock::time_point FRetryAt GUARDED_BY(FCallLock){};
  // A posted call whose answer is still to be collected (at most one).
  std::optional<TEncoderCall> FPosted GUARDED_BY(FCallLock);
  // The library the running host loaded, as its load report names it, for
  // the log lines of a failed call.
  std::string FLibrary GUARDED_BY(FCallLock);

  // Taken alone or inside FCallLock, never the other way round: Stop reads
  // these while a call holds FCallLock.
  TMutex FPidLock;
  pid_t FPid GUARDED_BY(FPidLock) = -1;  // the running host; -1 once it is being reaped
  bool FStopping GUARDED_BY(FPidLock) = false;
  bool FInCall GUARDED_BY(FPidLock) = false;  // a request is with the host
};
