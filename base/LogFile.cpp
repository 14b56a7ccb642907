#include "base/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/DateTime.h"
#include "base/FileWrite.h"
#include "base/LogLineGuard.h"
#include "base/RegularFile.h"

TLogFile* LogFile = nullptr;

TLogFile::TLogFile(std::string fileName) : FFileName(std::move(fileName)) {}

TLogFile::TLogFile(TPerDay perDay)
    : FPerDayDir(std::move(perDay.Dir)), FFamily(std::move(perDay.Family)) {}

std::string TLogFile::FileName() const {
  return FPerDayDir.empty() ? FFileName
                            : LogFileNameFor(FPerDayDir, Now(), FFamily);
}

void TLogFile::WriteLog(const std::string& message) {
  // The whole entry goes out in one write() on an O_APPEND descriptor, so a
  // second process writing the same day's log cannot split it. Only that
  // write is under the lock: the entry is made and the file opened before,
  // so that a busy server's threads queue for a system call, not for all.
  const TDateTime now = Now();
  const std::string entry =
      FormatDateTime("yyyy-mm-dd hh:nn:ss", now) + " " + GuardLogText(message) +
      "\r\n";
  // The entry's own time names a per-day file, so the stamp and the file
  // always agree across midnight.
  const std::string fileName =
      FPerDayDir.empty() ? FFileName : LogFileNameFor(FPerDayDir, now, FFamily);
  const TOpenedFile file = Open(fileName);
  if (file.Fd < 0) return;  // the entry is lost; the next call tries again
  const int fd = file.Fd;
  {
    TMutexLock guard(FLock);
    // Disk full or an I/O error: the rest of the entry is lost.
    WriteAllToFile(fd, entry);
  }
  ::close(fd);
}

TOpenedFile TLogFile::Open(const std::string& fileName) {
  // Never through a symbolic link (planted by another account, it would
  // make a root-run server write guests' names where it points), never a
  // FIFO or anything else but a plain file, never one marked read-only, and
  // readable by the owner and the group alone: the log holds guest names.
  return OpenRegularFile(fileName, O_WRONLY | O_APPEND | O_CREAT, 0640);
}

std::string TLogFile::WhyNotWritable() const {
  const TOpenedFile file = Open(FileName());
  if (file.Fd >= 0) ::close(file.Fd);
  return file.Problem;
}

void WriteLog(const std::string& message) {
  if (TLogFile* log = LogFile) log->WriteLog(message);
}

std::string LogFileNameFor(const std::string& exeDir, double when,
                           const std::string& family) {
  return exeDir + FormatDateTime("yyyymmdd", when) + family + ".LOG";
}
