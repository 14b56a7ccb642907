// Starts lockbridge-encoder-host processes from one thread that lives as
// long as the launcher. The host asks the kernel to kill it when its parent
// ends (PR_SET_PDEATHSIG), and for the kernel the parent is the thread that
// started it: a host started from a connection thread would die with that
// thread. So every start, the first and each restart, runs here.
//
// Thread contract: Spawn may be called from any thread; calls are carried
// out one at a time on the launcher's own thread while the caller waits.
// The destructor joins that thread (no Spawn may be running then).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class THostLauncher {
 public:
  THostLauncher();
  ~THostLauncher();
  THostLauncher(const THostLauncher&) = delete;
  THostLauncher& operator=(const THostLauncher&) = delete;

  // Starts program with "--channel 3", channelFd as its descriptor 3 and no
  // other descriptor of ours, all signals unblocked and the usual ones at
  // their default action, in a process group of its own (a terminal's ^C
  // reaches lockbridge, which then stops the host itself). Returns 0 and
  // sets pid, or the errno of the failure (also when the program cannot
  // be executed).
  int Spawn(const std::string& program, int channelFd, pid_t& pid);

 private:
  void Run();

  std::mutex FLock;  // guards FJob, FDone and FQuit
  std::condition_variable FWake;
  std::function<void()> FJob;
  bool FDone = false;
  bool FQuit = false;
  std::thread FThread;  // last: starts once the fields above exist
};
