// Keeps the daily logs from filling the disk: files named exactly
// "yyyymmdd<family>.LOG" (eight digits forming a real date) in the logs
// folder that are older than the days to keep are deleted, at start-up and
// once a day after. Each program trims its own family of logs (lockbridge
// "yyyymmdd.LOG", the FIAS gateway "yyyymmdd-fias.LOG"), each with the
// LogRetentionDays of its Option.ini; nothing else in the folder is ever
// touched.
// Thread contract: the free functions from any thread; TLogRetention's
// daily thread is its own, FLock guards the stop flag it waits on.
#pragma once

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "base/Mutex.h"

// True when name is exactly "yyyymmdd<family>.LOG" for a date that exists;
// day is then that date (midnight).
bool IsDailyLogName(const std::string& name, TDateTime& day,
                    const std::string& family = "");

// Deletes the daily logs in dir (with its trailing "/") whose date lies
// keepDays or more days before now's date, so that keepDays days are kept,
// today's included; never the file inUse. Each deletion and each failure is
// logged. Returns the names deleted. keepDays of 0 or less deletes nothing.
std::vector<std::string> DeleteExpiredLogs(const std::string& dir,
                                           int keepDays, TDateTime now,
                                           const std::string& inUse,
                                           const std::string& family = "");

// Runs DeleteExpiredLogs now and then every day on a thread of its own,
// until destroyed. Owned by the program entry; it must go before LogFile.
class TLogRetention {
 public:
  TLogRetention(std::string dir, int keepDays, std::string inUse,
                std::string family = "");
  ~TLogRetention();  // stops the daily thread and waits for it
  TLogRetention(const TLogRetention&) = delete;
  TLogRetention& operator=(const TLogRetention&) = delete;

 private:
  void RunDaily();

  std::string FDir;
  int FKeepDays;
  std::string FInUse;
  std::string FFamily;
  TMutex FLock;
  std::condition_variable_any FWake;  // signalled when FStopping is set
  bool FStopping GUARDED_BY(FLock) = false;
  std::thread FThread;
};
