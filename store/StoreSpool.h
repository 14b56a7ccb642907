// The writes that a store could not take when they were made (the shared
// database away, or Client.db's disk full), kept in a local file until they
// can be written to it: room times and issue records, one line each, in the
// order they were made. A line is appended and on disk (fsync) before the
// request that made it is answered, so a crash or kill loses nothing that
// was answered.
//
// The file ("pg-spool", "Client.db.spool") is in the state folder; it
// exists only while something waits in it. A line that cannot be read when
// the file is loaded, and an entry the database refuses when it is written,
// are moved to "<spool>.rejected" beside it, for the operator, instead of
// blocking the ones after it.
//
// The disk filling up must not leave the spool without room: "spool.reserve"
// beside it holds kReserveBytes taken at start-up, and an append the disk
// cannot take gives back a kReserveChunk of it and tries again. The reserve
// is taken back once the spool has been written to its store. An entry that
// not even the reserve can keep is LOST: it goes whole to standard error
// (the journal under systemd; the log is most likely on the same full disk)
// and to the log, and is counted.
//
// Threads: not thread-safe; the owner serialises every call (see the
// stores' spool locks). Holds no descriptor of the reserve; owns the
// spool's.
#pragma once

#include <string>
#include <vector>

#include "base/DateTime.h"

struct TSpoolEntry {
  enum class TKind : char {
    RoomTime = 'S',     // SetLastCheckInTime: RoomNo, time
    NewRoom = 'A',      // AddRoom: RoomNo, time
    IssueRecord = 'I',  // AddIssueCardRecord: its ten values, in order
  };
  TKind Kind = TKind::RoomTime;
  // The values as the database takes them (date-times as DateTimeToDbText);
  // the room's number is the first of a room entry and the third of a
  // record.
  std::vector<std::string> Values;

  // A room entry (RoomTime or NewRoom), and an issue record, as the stores'
  // calls give them.
  static TSpoolEntry Room(TKind kind, const std::string& roomNo, TDateTime time);
  static TSpoolEntry Record(const std::string& RegisterId,
                            const std::string& CardNo,
                            const std::string& RoomNo, int CardType,
                            TDateTime LastCheckInTime, TDateTime CheckInTime,
                            TDateTime CheckOutTime, bool IsCopy,
                            const std::string& GuestName,
                            TDateTime OpratingTime);

  const std::string& RoomNo() const;
  // "the issue record of room 101", for a log line.
  std::string Described() const;
  // Every value, named and escaped to one line: what stands in for the
  // entry when it is lost.
  std::string Fields() const;
  // One line without its newline, and back; false for a line that is not
  // one of ours.
  std::string ToLine() const;
  static bool FromLine(const std::string& line, TSpoolEntry& entry);
};

class TStoreSpool {
 public:
  // Longest line kept; a request's values are far shorter.
  static constexpr size_t kMaxLine = 64 * 1024;
  // Most entries kept: weeks of a hotel's cards, and a bound on memory.
  static constexpr size_t kMaxEntries = 200000;

  // 1 MiB: about 4,000 issue records of some 250 bytes each as a line, more
  // than a busy hotel's day of cards, which gives the operator a day to free
  // the disk; and a size no disk misses. Given back 64 KiB (some 250
  // records) at a time, so that the store tried again in between cannot take
  // it all at once.
  static constexpr size_t kReserveBytes = 1024 * 1024;
  static constexpr size_t kReserveChunk = 64 * 1024;

  // Reads what an earlier run left in path (a torn last line, from a crash
  // in the middle of a write, is dropped) and takes the reserve. Problems
  // are logged, each line starting with logPrefix ("Client.db: ").
  TStoreSpool(std::string path, std::string logPrefix,
              size_t reserveBytes = kReserveBytes);
  ~TStoreSpool();
  TStoreSpool(const TStoreSpool&) = delete;
  TStoreSpool& operator=(const TStoreSpool&) = delete;

  const std::string& Path() const { return FPath; }
  size_t Size() const { return FEntries.size(); }
  const TSpoolEntry& At(size_t index) const { return FEntries[index]; }

  // Appends the entry and waits until it is on disk; on a full disk, with
  // the reserve's room. Counted as spooled. False when it could not be kept:
  // the entry is then reported LOST (see above) and counted as lost.
  bool Append(const TSpoolEntry& entry);
  // The latest time spooled for the room (a room time or a new room), or 0.
  TDateTime LatestRoomTime(const std::string& roomNo) const;
  // Everything was written to the store: the file goes, and the reserve is
  // taken back as far as the disk allows.
  void Clear();
  // Takes the reserve back as far as the disk allows; true when it is whole.
  bool RestoreReserve();
  // True while the reserve is not whole: the disk filled up (or had no room
  // for it at start-up), and what it could still keep is running out.
  bool DiskFull() const { return FDiskFull; }
  // While DiskFull, at most once a minute: a warning to standard error and
  // the log, with what the reserve still holds.
  void WarnWhileDiskFull();
  // For the start-up report: "" or "; ..." with the writes that wait and
  // why the spool cannot be used or the disk is full.
  std::string StartupNote();
  // Empty when an entry could be appended now, otherwise why not (a link or
  // a FIFO in its place, a folder that cannot be written): the open an
  // append makes. Made to ask, an empty file is removed again.
  std::string WhyUnusable();
  // Keeps an entry the database refused in the rejected file, with why.
  void SetAside(const TSpoolEntry& entry, const std::string& why);

 private:
  bool OpenForAppend();
  bool AppendLine(const std::string& line);
  // Gives a chunk of the reserve back to the disk; false when none is left.
  bool ReleaseReserveChunk();
  void Lose(const TSpoolEntry& entry, const std::string& why);
  void SetAsideLine(const std::string& line, const std::string& why);

  const std::string FPath;
  const std::string FLogPrefix;
  const std::string FReservePath;
  const size_t FReserveWanted;
  size_t FReserveHeld = 0;  // what the reserve file holds now
  bool FDiskFull = false;   // the disk had no room for the whole reserve
  bool FReserveProblem = false;  // its file cannot be opened (logged once)
  int FFd = -1;  // open for appending once something was spooled
  std::vector<TSpoolEntry> FEntries;
  double FLastWarning = 0;  // steady seconds of the last disk-full warning
};
