// The writes that the shared store could not take when they were made,
// kept in a local file until they can be written to it: room times and
// issue records, one line each, in the order they were made. A line is
// appended and on disk (fsync) before the request that made it is answered,
// so a crash or kill loses nothing that was answered.
//
// The file is "pg-spool" in the state folder; it exists only while
// something waits in it. A line that cannot be read when the file is
// loaded, and an entry the database refuses when it is written, are moved
// to "pg-spool.rejected" beside it, for the operator, instead of blocking
// the ones after it.
//
// Threads: not thread-safe; the owner serialises every call (see
// TPgRecordStore's spool lock). Owns its file descriptor.
#pragma once

#include <string>
#include <vector>

#include "core/DateTime.h"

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

  const std::string& RoomNo() const;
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

  // Reads what an earlier run left in path (a torn last line, from a crash
  // in the middle of a write, is dropped). Problems are logged.
  explicit TStoreSpool(std::string path);
  ~TStoreSpool();
  TStoreSpool(const TStoreSpool&) = delete;
  TStoreSpool& operator=(const TStoreSpool&) = delete;

  const std::string& Path() const { return FPath; }
  size_t Size() const { return FEntries.size(); }
  const TSpoolEntry& At(size_t index) const { return FEntries[index]; }

  // Appends the entry and waits until it is on disk. False, with the reason
  // logged, when it could not be kept.
  bool Append(const TSpoolEntry& entry);
  // The latest time spooled for the room (a room time or a new room), or 0.
  TDateTime LatestRoomTime(const std::string& roomNo) const;
  // Everything was written to the store: the file goes.
  void Clear();
  // Empty when an entry could be appended now, otherwise why not (a link or
  // a FIFO in its place, a folder that cannot be written): the open an
  // append makes. Made to ask, an empty file is removed again.
  std::string WhyUnusable();
  // Keeps an entry the database refused in the rejected file, with why.
  void SetAside(const TSpoolEntry& entry, const std::string& why);

 private:
  bool OpenForAppend();
  void SetAsideLine(const std::string& line, const std::string& why);

  const std::string FPath;
  int FFd = -1;  // open for appending once something was spooled
  std::vector<TSpoolEntry> FEntries;
};
