/*
 * Deletes daily logs once the date in their name, not their file time, is old enough. The
 * constructor sweeps once itself, then starts a thread that sweeps about every 24 hours until the
 * destructor stops it. FStopping, guarded by FLock, is what the two threads use to end the run.
 */
#include "base/LogRetention.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/Errors.h"
#include "base/LogFile.h"

// The exact length is checked before any digit is read: with "-fias" a name must have 17
// characters, so the 12 of "20240131.LOG" are refused. day is set only on success.
bool IsDailyLogName(const std::string& name, TDateTime& day,
                    const std::string& family) {
  const std::string tail = family + ".LOG";
  if (name.size() != 8 + tail.size() || name.compare(8, tail.size(), tail) != 0)
    return false;
  for (int i = 0; i < 8; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  TDateTimeParts parts;
  parts.Year = std::stoi(name.substr(0, 4));
  parts.Month = std::stoi(name.substr(4, 2));
  parts.Day = std::stoi(name.substr(6, 2));
  try {
    day = EncodeDateTime(parts);
  } catch (const EConvertError&) {
    return false;  // "20261340.LOG" is not one of ours
  }
  return true;
}

// dir must end with "/", since names are appended directly, and inUse protects a file only when
// spelled exactly as dir plus name.
std::vector<std::string> DeleteExpiredLogs(const std::string& dir,
                                           int keepDays, TDateTime now,
                                           const std::string& inUse,
                                           const std::string& family) {
  std::vector<std::string> deleted;
  if (keepDays <= 0) return deleted;
  DIR* folder = opendir(dir.c_str());
  if (!folder) {
    WriteLog("LogRetentionDays：无法读取日志目录 " + dir + "：" +
             std::strerror(errno));
    return deleted;
  }
  // With keepDays 7, a log dated the 1st stays through the 7th and goes on the 8th.
  const double today = std::floor(now);
  // Names are gathered first, so the folder is not altered by deletions while readdir walks it.
  std::vector<std::string> expired;
  while (dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    TDateTime day = 0;
    struct stat st {};
    // Only plain files: a folder or a link of that name is none of ours.
    if (IsDailyLogName(name, day, family) && today - day >= keepDays &&
        dir + name != inUse && lstat((dir + name).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      expired.push_back(name);
  }
  closedir(folder);
  for (const std::string& name : expired) {
    const std::string path = dir + name;
    if (unlink(path.c_str()) == 0) {
      deleted.push_back(name);
      WriteLog("删除过期日志 " + name);
    } else {
      WriteLog("无法删除过期日志 " + path + "：" + std::strerror(errno));
    }
  }
  return deleted;
}

TLogRetention::TLogRetention(std::string dir, int keepDays, std::string inUse,
                             std::string family)
    : FDir(std::move(dir)),
      FKeepDays(keepDays),
      FInUse(std::move(inUse)),
      FFamily(std::move(family)) {
  if (FKeepDays <= 0) return;  // keep everything: nothing to run
  DeleteExpiredLogs(FDir, FKeepDays, Now(), FInUse, FFamily);
  FThread = std::thread([this] { RunDaily(); });
}

// The flag is set under the lock so that RunDaily cannot miss it between its test and its wait.
// The join lets a running sweep finish before the fields go.
TLogRetention::~TLogRetention() {
  {
    TMutexLock guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TLogRetention::RunDaily() {
  using Clock = std::chrono::steady_clock;
  for (;;) {
    {
      TMutexLock lock(FLock);
      // Fixed once per round, so a spurious wake-up resumes the same wait.
      const Clock::time_point due = Clock::now() + std::chrono::hours(24);
      while (!FStopping && Clock::now() < due) FWake.wait_until(FLock, due);
      if (FStopping) return;
    }
    // Runs with FLock released, so the destructor can set the flag meanwhile.
    DeleteExpiredLogs(FDir, FKeepDays, Now(), FInUse, FFamily);
  }
}
