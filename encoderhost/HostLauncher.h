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
#include <string>
#include <thread>
#include <vector>

#include "base/Mutex.h"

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
  // The child's working directory, never lockbridge's own: a library finds
  // the files it opens by relative name there (a Windows program also
  // looks for DLLs there), so it is the library's own folder for a host,
  // and "/" for anything else.
  std::string WorkingDirectory = "/";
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
  // reaches lockbridge, which then stops the host itself), in the command's
  // working directory. Returns 0 and sets pid, or the errno of the failure
  // (also when the working directory cannot be entered or the program
  // cannot be executed).
  int Spawn(const THostCommand& command, int channelFd, pid_t& pid);

 private:
  void Run();

  TMutex FLock;
  std::condition_variable_any FWake;  // FJob, FDone or FQuit changed
  std::function<void()> FJob GUARDED_BY(FLock);
  bool FDone GUARDED_BY(FLock) = false;
  bool FQuit GUARDED_BY(FLock) = false;
  std::thread FThread;  // last: starts once the fields above exist
};
