// The daily log: one time-stamped entry per WriteLog, appended at once to
// the file that has the log's name at that moment, so every entry is in the
// file when the call returns. Failures to write are absorbed: the entry is
// lost, the caller never hears of it.
// Named once for the whole run (the desk program's way), or per day: each
// entry then goes to the file of its own date, so a service running for
// months gets a file a day that LogRetentionDays can trim. A program of its
// own beside lockbridge (the FIAS gateway) names its days "yyyymmdd<family>
// .LOG", so that the two logs never mix and each program trims only its own.
// Thread contract: WriteLog from any thread; FLock orders the writes of
// the entries, each one whole, and guards the descriptor kept between them.
// Ownership: the kept descriptor is the log's, closed with it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/Mutex.h"
#include "base/RegularFile.h"

class TLogFile {
 public:
  // One file for the whole run.
  explicit TLogFile(std::string fileName);
  // "<dir>yyyymmdd<Family>.LOG" of each entry's own date (dir ends with
  // "/"; Family empty for lockbridge's own log, "-fias" for the gateway's).
  struct TPerDay {
    std::string Dir;
    std::string Family = "";
  };
  explicit TLogFile(TPerDay perDay);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // The file the next entry goes to.
  std::string FileName() const;
  // Empty when the next entry can be written, otherwise why not (naming the
  // file or its folder): the very open each entry makes, so what start-up
  // says is what happens. Creates the file when it is missing.
  std::string WhyNotWritable() const;

  // "yyyy-mm-dd hh:nn:ss " + message + CR LF, the message guarded by
  // GuardLogText so that no line of it passes for an entry. Safe from any
  // thread.
  void WriteLog(const std::string& message);

 private:
  static TOpenedFile Open(const std::string& fileName);

  std::string FFileName;  // the fixed name; empty for a per-day log
  std::string FPerDayDir;
  std::string FFamily;
  // The file last opened, kept while its name still names it unchanged.
  struct THeldFile {
    int Fd = -1;
    std::string Name;
    struct stat Identity {};
  };

  // Serialises the entries' writes process-wide and guards FHeld (the other
  // fields are set once).
  TMutex FLock;
  THeldFile FHeld GUARDED_BY(FLock);
};

// The process-wide log; null before start-up and after shutdown.
extern TLogFile* LogFile;

// Writes to LogFile when there is one; what is logged before start-up or
// after shutdown is dropped. Every part of the server logs through this.
void WriteLog(const std::string& message);

// "<exeDir>yyyymmdd<family>.LOG" for the given local date-time.
std::string LogFileNameFor(const std::string& exeDir, double when,
                           const std::string& family = "");
