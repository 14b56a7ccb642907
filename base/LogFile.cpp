#include "base/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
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

TLogFile::~TLogFile() {
  TMutexLock guard(FLock);
  if (FHeld.Fd >= 0) ::close(FHeld.Fd);
}

namespace {

// What must not have changed for a held descriptor to still be the file at
// the name: the same file, still regular, of the same owner and mode.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
         a.st_gid == b.st_gid;
}

}  // namespace

void TLogFile::WriteLog(const std::string& message) {
  // The whole entry goes out in one write() on an O_APPEND descriptor, so a
  // second process writing the same day's log cannot split it.
  const TDateTime now = Now();
  const std::string entry =
      FormatDateTime("yyyy-mm-dd hh:nn:ss", now) + " " + GuardLogText(message) +
      "\r\n";
  // The entry's own time names a per-day file, so the stamp and the file
  // always agree across midnight.
  const std::string fileName =
      FPerDayDir.empty() ? FFileName : LogFileNameFor(FPerDayDir, now, FFamily);
  // Each entry goes to the file that has the name now, with the checks of
  // an open (never through a link, only a writable regular file). The
  // descriptor of the last open is kept while the name still names that
  // very file, unchanged: a look at the name instead of an open, a look at
  // the file and a close for every entry of a busy server. Renamed,
  // removed, replaced, made read-only or given away, it is opened again.
  struct stat named {};
  const bool present =
      ::fstatat(AT_FDCWD, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
  TMutexLock guard(FLock);
  if (!(present && FHeld.Fd >= 0 && FHeld.Name == fileName &&
        SameFile(named, FHeld.Identity))) {
    if (FHeld.Fd >= 0) ::close(FHeld.Fd);
    FHeld = THeldFile{};
    const TOpenedFile file = Open(fileName);
    if (file.Fd < 0) return;  // the entry is lost; the next call tries again
    if (::fstat(file.Fd, &FHeld.Identity) != 0) {
      ::close(file.Fd);
      return;
    }
    FHeld.Fd = file.Fd;
    FHeld.Name = fileName;
  }
  // Disk full or an I/O error: the rest of the entry is lost.
  WriteAllToFile(FHeld.Fd, entry);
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
