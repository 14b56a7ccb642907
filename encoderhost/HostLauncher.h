// Starts the encoder host's processes (lockbridge-encoder-host, or Wine's
// loader with lockbridge-encoder-host.exe, and Wine's own helpers) from one
// thread that lives as long as the launcher. Each child is made by a fork
// that asks the kernel to kill it when its parent ends (PR_SET_PDEATHSIG)
// before it executes anything, so that no host outlives lockbridge, even one
// whose program cannot ask for that itself (Wine's loader does not); and for
// the kernel the parent is the thread that forked: a host started from a
// connection thread would die with that thread. So every start, the first
// and each restart, runs here.
//
// Thread contract: Spawn may be called from any thread; calls are carried
// out one at a time on the launcher's own thread while the caller waits.
// The destructor joins that thread (no Spawn may be running then).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What to run, and how the channel reaches it.
struct THostCommand {
  std::string Program;                 // an absolute path, executed as is
  std::vector<std::string> Arguments;  // after argv[0] (the program)
  // "NAME=value" set in the child's environment (ours otherwise).
  std::vector<std::string> Environment;
  enum class TChannelAt {
    Descriptor3,  // the channel as descriptor 3; standard input from /dev/null
    StandardIo,   // the channel as standard input and output
    None,         // no channel: standard input and output are /dev/null
  } ChannelAt = TChannelAt::Descriptor3;
  // What the child gets when lockbridge ends: a host is killed; a
  // wineserver is interrupted, which ends the Wine processes it serves
  // (killed, it would leave them hanging on without it).
  int ParentDeathSignal = SIGKILL;
  // Standard error to /dev/null rather than ours (for Wine's helpers,
  // whose chatter is no operator's business).
  bool QuietStderr = false;
};

class THostLauncher {
 public:
  THostLauncher();
  ~THostLauncher();
  THostLauncher(const THostLauncher&) = delete;
  THostLauncher& operator=(const THostLauncher&) = delete;

  // Starts command with channelFd where ChannelAt says (-1 with None) and
  // no other descriptor of ours, all signals unblocked and the usual ones at
  // their default action, in a process group of its own (a terminal's ^C
  // reaches lockbridge, which then stops the host itself). Returns 0 and
  // sets pid, or the errno of the failure (also when the program cannot
  // be executed).
  int Spawn(const THostCommand& command, int channelFd, pid_t& pid);

 private:
  void Run();

  std::mutex FLock;  // guards FJob, FDone and FQuit
  std::condition_variable FWake;
  std::function<void()> FJob;
  bool FDone = false;
  bool FQuit = false;
  std::thread FThread;  // last: starts once the fields above exist
};
