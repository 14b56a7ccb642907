// The one TCP connection to the PMS's interface program: the gateway is its
// client. It connects (again, after a bounded back-off, whenever the
// connection drops or the PMS ends the link), answers every link start (LS)
// with the link description (LD, the LR records, LA), starts the link
// itself when the PMS says nothing for 3 s, and hands each key record to
// the dispatch function. Bad input never ends the link: the framer skips
// it, and the log tells what was dropped as a summary (TRecordDropTally),
// so that no PMS can fill the disk through the gateway's log.
// Thread contract: Run on one thread (the main one); Send from any thread
// (the answers come from the coder queues), serialised by FSendLock, which
// also guards the descriptor against its closing. End after Run returned,
// on Run's thread. FDrops belongs to Run's thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Mutex.h"
#include "fias/FiasRecord.h"
#include "fias/FiasSettings.h"
#include "fias/RecordDropTally.h"

class TCodePage;

struct TLinkTimings {
  int ConnectMs = 5000;         // one connection attempt
  int SendMs = 5000;            // one record written
  int SilenceBeforeStartMs = 3000;  // then the gateway starts the link
};

// The link records (LR) the gateway declares: record id and field ids, for
// the records it serves and the answers it sends.
const std::vector<std::pair<const char*, const char*>>& LinkRecords();

class TPmsLink {
 public:
  using TDispatch = std::function<void(const TFiasRecord& record)>;

  TPmsLink(const TFiasSettings& settings, const TCodePage& codePage,
           TLinkTimings timings = {});
  ~TPmsLink();

  void SetDispatch(TDispatch dispatch) { FDispatch = std::move(dispatch); }
  // Until stopFd becomes readable. Returns with the connection (if any)
  // still open, so that the last answers can go out before End.
  void Run(int stopFd);
  // Writes one record; false when there is no connection or the write
  // fails (the connection is then shut, and Run connects again).
  bool Send(const TFiasRecord& record) EXCLUDES(FSendLock);
  // Sends LE and closes the connection.
  void End();

 private:
  void RunUntilStopped(int stopFd);
  int Connect(int stopFd);
  // Reads and serves one connection until it ends or stopFd is readable;
  // true when the link went alive (the back-off starts afresh).
  bool Serve(int fd, int stopFd, bool& stopped);
  void HandleRecord(const std::string& body, bool& linkAlive, bool& ended);
  void NoteDrop(const std::string& what, const std::string& type,
                size_t bytes);
  void LogDueDrops();
  void SendLinkDescription();
  void CloseConnection() EXCLUDES(FSendLock);
  // Waits ms or until stopFd is readable; true when it is.
  static bool WaitForStop(int stopFd, int ms);

  const TFiasSettings& FSettings;
  const TCodePage& FCodePage;
  TLinkTimings FTimings;
  TDispatch FDispatch;
  TRecordDropTally FDrops;
  TMutex FSendLock;  // guards FFd and every write to it
  int FFd GUARDED_BY(FSendLock) = -1;
};
