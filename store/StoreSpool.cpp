/*
 * Mirrors a list of pending writes in memory and in a tab-separated text file, beside a second,
 * preallocated file whose blocks are freed when the disk fills up. The constructor takes that
 * reserve, then loads waiting lines into FEntries; Append adds to FEntries only once the line is
 * synced, and Clear empties both and tops the reserve up. Errors travel in errno: OpenForAppend
 * and AppendLine save it around their logging, because Append decides from it whether freeing a
 * chunk can help. An entry that cannot be appended ends in Lose, a line that cannot be loaded in
 * the rejected file.
 */
#include "store/StoreSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/FileWrite.h"
#include "base/LogFile.h"
#include "base/RegularFile.h"
#include "metrics/ServerMetrics.h"
#include "store/DoorlockRecordManager.h"

namespace {

// Our own file, never one a link points at, nor a FIFO (see RegularFile);
// guest names are personal data, so only the service's own user reads it.
const int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT;
const mode_t kMode = 0600;

// The count FromLine insists on, and the bound for indexing the name tables in Fields. If a kind
// gains a value, this number must follow, and lines spooled with the old count are then set aside
// on load.
size_t ValueCount(TSpoolEntry::TKind kind) {
  return kind == TSpoolEntry::TKind::IssueRecord ? 10 : 2;
}

// Keeps the field separator and the line end out of a value; other bytes, UTF-8 included, pass
// unchanged. The backslash must be doubled too, or a value holding a backslash and a t would come
// back as a tab.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// The strict inverse of Escaped: an unknown escape or a lone backslash at the end gives false,
// with value left part-filled.
bool Unescaped(const std::string& text, std::string& value) {
  value.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': value += '\\'; break;
      case 't': value += '\t'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// Reads errno when called, so a caller that has done other work since the failure must put the
// saved number back first, as Append does.
std::string SystemError(const std::string& prefix, const std::string& what,
                        const std::string& path) {
  return prefix + "cannot " + what + " the spool " + path + ": " +
         std::strerror(errno);
}

// A used-up quota counts as a full disk, since shrinking the reserve gives back quota as well as
// blocks.
bool NoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// Keeps the trailing slash so that a file name can be added directly: "/a/spool" gives "/a/", and
// a bare "spool" gives "./".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string KiB(size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// The steady clock keeps a change of the system time from silencing or repeating the warnings.
double SteadySeconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The disk-full warnings are repeated no more often than this.
constexpr double kWarnEverySeconds = 60;

// A new file's name is only durable once its folder is.
void SyncFolderOf(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// One line on standard error in one write, so that lines of several
// threads never mix: what the journal keeps when the log's disk is full.
void ToStandardError(const std::string& line) {
  WriteAllToFile(STDERR_FILENO,
           std::string(program_invocation_short_name) + ": " + line + "\n");
}

}  // namespace

TSpoolEntry TSpoolEntry::Room(TKind kind, const std::string& roomNo,
                              TDateTime time) {
  return TSpoolEntry{kind, {roomNo, DateTimeToDbText(time)}};
}

// This order is also the order in the file, in the name table of Fields and behind the index 2 in
// RoomNo, so they can only change together.
TSpoolEntry TSpoolEntry::Record(
    const std::string& RegisterId, const std::string& CardNo,
    const std::string& RoomNo, int CardType, TDateTime LastCheckInTime,
    TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
    const std::string& GuestName, TDateTime OpratingTime) {
  return TSpoolEntry{
      TKind::IssueRecord,
      {RegisterId, CardNo, RoomNo, std::to_string(CardType),
       DateTimeToDbText(LastCheckInTime), DateTimeToDbText(CheckInTime),
       DateTimeToDbText(CheckOutTime), IsCopy ? "true" : "false", GuestName,
       DateTimeToDbText(OpratingTime)}};
}

// The index is not checked: the entry must come from Room, Record or a FromLine that returned
// true. A default-made entry has no values.
const std::string& TSpoolEntry::RoomNo() const {
  return Values[Kind == TKind::IssueRecord ? 2 : 0];
}

std::string TSpoolEntry::Described() const {
  switch (Kind) {
    case TKind::RoomTime: return "the time of room " + RoomNo();
    case TKind::NewRoom: return "the new room " + RoomNo();
    case TKind::IssueRecord: return "the issue record of room " + RoomNo();
  }
  return "a write";
}

std::string TSpoolEntry::Fields() const {
  static const char* const kRoomNames[] = {"RoomNo", "LastCheckInTime"};
  // In the order of the values (see the stores' AddIssueCardRecord).
  static const char* const kRecordNames[] = {
      "RegisterId",  "CardNo",       "RoomNo", "CardType",  "LastCheckInTime",
      "CheckInTime", "CheckOutTime", "IsCopy", "GuestName", "OpratingTime"};
  const char* const* names =
      Kind == TKind::IssueRecord ? kRecordNames : kRoomNames;
  std::string text;
  for (size_t i = 0; i < Values.size() && i < ValueCount(Kind); ++i) {
    std::string value;
    // Quotes are escaped after Escaped has doubled the backslashes, so a quote inside a value
    // cannot be taken for its end: a"b shows as "a\"b".
    for (char c : Escaped(Values[i])) value += c == '"' ? "\\\"" : std::string(1, c);
    text += (i ? ", " : "") + std::string(names[i]) + "=\"" + value + "\"";
  }
  return text;
}

// The kind's letter, then a tab before each value: room 101 becomes S, tab, 101, tab, time. Append
// adds the newline.
std::string TSpoolEntry::ToLine() const {
  std::string line(1, static_cast<char>(Kind));
  for (const std::string& value : Values) line += '\t' + Escaped(value);
  return line;
}

// May leave entry changed even when it returns false, so the caller must not use it then.
bool TSpoolEntry::FromLine(const std::string& line, TSpoolEntry& entry) {
  if (line.size() < 2 || line[1] != '\t') return false;
  const char kind = line[0];
  // Checked before the cast, so that Kind holds one of its three named values.
  if (kind != 'S' && kind != 'A' && kind != 'I') return false;
  entry.Kind = static_cast<TKind>(kind);
  entry.Values.clear();
  size_t start = 2;
  for (;;) {
    const size_t tab = line.find('\t', start);
    std::string value;
    // For the last field tab is npos, and npos - start is still larger than what remains, so
    // substr takes the rest. An empty field, even after a final tab, counts as an empty value.
    if (!Unescaped(line.substr(start, tab - start), value)) return false;
    entry.Values.push_back(std::move(value));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return entry.Values.size() == ValueCount(entry.Kind);
}

// FReservePath is built from FPath, not from the moved-from path, so FPath must stay declared
// before it in the class.
TStoreSpool::TStoreSpool(std::string path, std::string logPrefix,
                         size_t reserveBytes)
    : FPath(std::move(path)),
      FLogPrefix(std::move(logPrefix)),
      FReservePath(FolderOf(FPath) + "spool.reserve"),
      FReserveWanted(reserveBytes) {
  RestoreReserve();
  WarnWhileDiskFull();
  // Opened without O_CREAT: a missing file means that nothing waits and is not logged. Writing is
  // needed to cut off a torn last line.
  const TOpenedFile file = OpenRegularFile(FPath, O_RDWR);
  if (file.Fd < 0) {
    if (!file.Missing) WriteLog(FLogPrefix + "the spool: " + file.Problem);
    return;
  }
  const int fd = file.Fd;
  std::string text;
  constexpr size_t kMaxSpoolBytes = kMaxEntries * 512;
  // One byte more than the limit of 200000 * 512 = 102,400,000 is asked for, which tells a file of
  // exactly that size from a larger one.
  if (const int error = ReadFileUpTo(fd, text, kMaxSpoolBytes + 1)) {
    errno = error;
    WriteLog(SystemError(FLogPrefix, "read", FPath));
  }
  if (text.size() > kMaxSpoolBytes) {
    WriteLog(FLogPrefix + "the spool " + FPath + " is larger than " +
             std::to_string(kMaxSpoolBytes) + " bytes; the rest is not read");
    text.resize(kMaxSpoolBytes);
  }
  size_t start = 0, lineNo = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    ++lineNo;
    const std::string line = text.substr(start, end - start);
    TSpoolEntry entry;
    if (line.size() <= kMaxLine && FEntries.size() < kMaxEntries &&
        TSpoolEntry::FromLine(line, entry))
      FEntries.push_back(std::move(entry));
    else
      SetAsideLine(line, "line " + std::to_string(lineNo) + " of " + FPath +
                             " cannot be read");
  }
  // What follows the last newline was being written when the process died:
  // its request was never answered. Cut off, so the next line starts clean.
  if (start < text.size() && ftruncate(fd, static_cast<off_t>(start)) != 0)
    WriteLog(SystemError(FLogPrefix, "truncate", FPath));
  // Appends open the file again, with O_APPEND.
  close(fd);
  if (!FEntries.empty())
    WriteLog(FLogPrefix + std::to_string(FEntries.size()) +
             " entries wait in the spool " + FPath +
             " from an earlier run; they are written when the database takes "
             "them");
}

TStoreSpool::~TStoreSpool() {
  if (FFd >= 0) close(FFd);
}

// The descriptor is kept between appends, so the folder is synced only after a fresh open. errno
// is restored after logging because Append reads it next.
bool TStoreSpool::OpenForAppend() {
  if (FFd >= 0) return true;
  const TOpenedFile file = OpenRegularFile(FPath, kAppendFlags, kMode);
  if (file.Fd < 0) {
    const int error = errno;
    WriteLog(FLogPrefix + "the spool: " + file.Problem);
    errno = error;
    return false;
  }
  FFd = file.Fd;
  SyncFolderOf(FPath);
  return true;
}

std::string TStoreSpool::WhyUnusable() {
  if (FFd >= 0) return "";
  // The very open an append makes; a file made only to ask goes again.
  const TOpenedFile file = OpenRegularFile(FPath, kAppendFlags, kMode);
  if (file.Fd < 0) return file.Problem;
  struct stat info {};
  // Only an empty file goes, and only while no entry waits; a file with any content stays.
  if (FEntries.empty() && fstat(file.Fd, &info) == 0 && info.st_size == 0)
    unlink(FPath.c_str());
  close(file.Fd);
  return "";
}

// The file comes before FEntries, so an entry counted as waiting is already on disk. The two
// limits are checked before any disk work; an entry they refuse costs no reserve.
bool TStoreSpool::Append(const TSpoolEntry& entry) {
  const std::string line = entry.ToLine();
  if (line.size() > kMaxLine || FEntries.size() >= kMaxEntries) {
    Lose(entry, line.size() > kMaxLine ? "the spool takes no line this long"
                                       : "the spool is full");
    return false;
  }
  // On a full disk each try gives back a chunk of the reserve first.
  for (;;) {
    errno = 0;
    if (OpenForAppend() && AppendLine(line + '\n')) break;
    const int error = errno;
    if (NoSpace(error) && ReleaseReserveChunk()) continue;
    errno = error;
    const std::string why = FFd >= 0 ? SystemError("", "write", FPath)
                                     : "the spool cannot be opened";
    Lose(entry, why);
    return false;
  }
  FEntries.push_back(entry);
  NoteStoreWrite(TStoreWrite::Spooled);
  WarnWhileDiskFull();
  return true;
}

// Needs FFd open. The size taken first is the point to roll back to. A line written whole whose
// sync failed is cut off as well, or the retry in Append would store it twice.
bool TStoreSpool::AppendLine(const std::string& line) {
  struct stat before {};
  fstat(FFd, &before);
  if (WriteAllToFile(FFd, line) && fdatasync(FFd) == 0) return true;
  const int error = errno;
  WriteLog(SystemError(FLogPrefix, "write", FPath));
  // A part-written line would spoil the next one.
  if (ftruncate(FFd, before.st_size) != 0) {
    close(FFd);
    FFd = -1;
  }
  errno = error;
  return false;
}

void TStoreSpool::Lose(const TSpoolEntry& entry, const std::string& why) {
  // The request goes on to succeed, so this is the only trace of it: the
  // whole entry, for the operator to enter by hand.
  const std::string line =
      FLogPrefix + "ERROR: " + entry.Described() +
      " reached neither the database nor the spool and is LOST: " +
      entry.Fields() + " (" + why + ")";
  ToStandardError(line);
  WriteLog(line);
  NoteStoreWrite(TStoreWrite::Lost);
  WarnWhileDiskFull();
}

bool TStoreSpool::RestoreReserve() {
  // A whole reserve returns at once without touching the disk, which also covers a wanted size of
  // 0.
  if (FReserveHeld >= FReserveWanted) return true;
  const TOpenedFile file =
      OpenRegularFile(FReservePath, O_RDWR | O_CREAT, kMode);
  if (file.Fd < 0) {
    // Logged once, then silent until an open succeeds and resets FReserveProblem.
    if (!FReserveProblem) WriteLog(FLogPrefix + "the spool's reserve: " + file.Problem);
    FReserveProblem = true;
    return false;
  }
  // Taken a chunk at a time from the start, so that what was taken stays
  // when the disk runs out part way; blocks already held cost nothing.
  size_t held = 0;
  int error = 0;
  // With room for 200 KiB the steps reach 64, 128 and 192 KiB and the next one fails, so held ends
  // at 192 KiB.
  while (held < FReserveWanted) {
    const size_t next = std::min(FReserveWanted, held + kReserveChunk);
    // posix_fallocate returns the error number and does not set errno, hence the separate
    // variable.
    error = posix_fallocate(file.Fd, 0, static_cast<off_t>(next));
    if (error != 0) break;
    held = next;
  }
  struct stat info {};
  // Cuts a file longer than what was secured, such as one left by a larger reserve setting, so
  // that its size and FReserveHeld agree.
  if (fstat(file.Fd, &info) == 0 && static_cast<size_t>(info.st_size) > held &&
      ftruncate(file.Fd, static_cast<off_t>(held)) != 0)
    held = 0;
  close(file.Fd);
  FReserveHeld = held;
  FReserveProblem = false;
  if (held >= FReserveWanted) {
    FDiskFull = false;
    return true;
  }
  // Only a lack of space raises the flag; after another error it keeps its value.
  if (NoSpace(error)) FDiskFull = true;
  return false;
}

bool TStoreSpool::ReleaseReserveChunk() {
  if (FReserveHeld == 0) return false;
  const TOpenedFile file = OpenRegularFile(FReservePath, O_RDWR);
  // The last piece may be smaller than a chunk: 100 KiB goes to 36 KiB, then to 0.
  const size_t left = FReserveHeld > kReserveChunk ? FReserveHeld - kReserveChunk : 0;
  const bool released =
      file.Fd >= 0 && ftruncate(file.Fd, static_cast<off_t>(left)) == 0;
  if (file.Fd >= 0) close(file.Fd);
  // When the truncation fails, the reserve counts as empty, so Append stops retrying instead of
  // asking for the same chunk again.
  FReserveHeld = released ? left : 0;
  FDiskFull = true;
  WriteLog(FLogPrefix + "the disk is full: " +
           (released ? "gave the spool " + KiB(kReserveChunk) +
                           " of its reserve " + FReservePath + " (" +
                           KiB(left) + " left)"
                     : "the spool's reserve " + FReservePath + " is gone"));
  return released;
}

void TStoreSpool::WarnWhileDiskFull() {
  if (!FDiskFull) return;
  const double now = SteadySeconds();
  // Zero means that no warning was given since the start or since Clear saw the reserve whole, so
  // the first warning of a new shortage goes out at once.
  if (FLastWarning != 0 && now - FLastWarning < kWarnEverySeconds) return;
  FLastWarning = now;
  const std::string line =
      FLogPrefix + "WARNING: THE DISK IS FULL in " + FolderOf(FPath) +
      ": the spool's reserve holds " + KiB(FReserveHeld) + " of " +
      KiB(FReserveWanted) + ", " + std::to_string(FEntries.size()) +
      " writes wait in the spool; once the reserve is used up, writes the "
      "store cannot take are LOST (written whole to standard error). Free "
      "space there.";
  ToStandardError(line);
  WriteLog(line);
}

// Calls WhyUnusable, so asking for the note may create the spool file for a moment and remove it
// again.
std::string TStoreSpool::StartupNote() {
  std::string note;
  const std::string unusable = WhyUnusable();
  if (!unusable.empty())
    note += "; THE SPOOL CANNOT BE USED (" + unusable +
            "): a write the database cannot take is lost, and written in "
            "full as an error to standard error and the log";
  if (FDiskFull)
    note += "; THE DISK IS FULL: the spool's reserve " + FReservePath +
            " holds " + KiB(FReserveHeld) + " of " + KiB(FReserveWanted);
  return note;
}

// Walks from the newest entry back, so the last time spooled for the room wins even if an earlier
// entry holds a later time. Issue records are passed over, though they carry times too.
TDateTime TStoreSpool::LatestRoomTime(const std::string& roomNo) const {
  for (auto entry = FEntries.rbegin(); entry != FEntries.rend(); ++entry) {
    if (entry->Kind == TSpoolEntry::TKind::IssueRecord ||
        entry->RoomNo() != roomNo)
      continue;
    TDateTime time = 0;
    // A time that cannot be parsed is skipped and the next older entry is tried.
    if (DbTextToDateTime(entry->Values[1], time)) return time;
  }
  return 0;
}

void TStoreSpool::Clear() {
  // Removed before it is closed: a crash in between leaves a file whose
  // entries are written again, which the store's writes allow.
  if (unlink(FPath.c_str()) != 0 && errno != ENOENT)
    WriteLog(SystemError(FLogPrefix, "remove", FPath));
  if (FFd >= 0) close(FFd);
  // Reset so that the next Append creates a new file; the old descriptor would write to the
  // removed one.
  FFd = -1;
  FEntries.clear();
  // FLastWarning tells whether a shortage was announced, so the all-clear is logged only after a
  // warning.
  if (RestoreReserve() && FLastWarning != 0) {
    WriteLog(FLogPrefix + "the disk has room again: the spool's reserve is "
             "whole");
    FLastWarning = 0;
  }
}

void TStoreSpool::SetAside(const TSpoolEntry& entry, const std::string& why) {
  SetAsideLine(entry.ToLine(), why);
}

void TStoreSpool::SetAsideLine(const std::string& line, const std::string& why) {
  const std::string path = FPath + ".rejected";
  WriteLog(FLogPrefix + why + "; kept in " + path);
  const int fd = OpenRegularFile(path, kAppendFlags, kMode).Fd;
  if (fd < 0 ||
      !WriteAllToFile(fd, "# " + Escaped(why) + "\n" + line.substr(0, kMaxLine) +
                        "\n") ||
      fdatasync(fd) != 0)
    WriteLog(SystemError(FLogPrefix, "write", path));
  if (fd >= 0) close(fd);
}
