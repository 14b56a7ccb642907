/*
 * Rebuilds the state of one server, named by its port, from the tail of its daily logs.
 * ReadServerLogState picks files from the newest back within a byte budget, then feeds their
 * entries to TLogReading from the oldest on, so later entries override earlier ones. TLogReading
 * follows the start-up summary, stops, store messages and issued cards, and a new start resets
 * what belongs to the run before. The matching depends on the exact texts the server writes, so a
 * changed wording there must be changed here too.
 */
#include "lockctl/ServerLogState.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "base/RegularFile.h"

namespace {

// The texts the server writes, as app/StartupReport, net/ListenerControl,
// the door lock and the PostgreSQL store write them.
const char kCardIssued[] = "发卡成功,卡号为:";
const char kRoomIssuedOpen[] = "房间(";
const char kRoomIssuedClose[] = ")发卡成功";
const char kPgStore[] = "PostgreSQL store: ";

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool IsDailyLogName(const std::string& name) {
  if (name.size() != 12 || name.compare(8, 4, ".LOG") != 0) return false;
  return std::all_of(name.begin(), name.begin() + 8,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The newest daily logs first, at most kMaxLogFiles of them.
std::vector<std::string> DailyLogs(const std::string& logDir,
                                   std::string& error) {
  std::vector<std::string> names;
  DIR* dir = opendir(logDir.c_str());
  if (!dir) {
    // A folder that does not exist yields no logs and no error; other failures are reported.
    if (errno != ENOENT)
      error = "cannot read the log folder " + logDir + ": " + std::strerror(errno);
    return names;
  }
  while (const dirent* entry = readdir(dir))
    if (IsDailyLogName(entry->d_name)) names.push_back(entry->d_name);
  closedir(dir);
  // Sorting the reverse iterators puts the highest name first; with eight digits in every name,
  // text order is number order.
  std::sort(names.rbegin(), names.rend());
  if (names.size() > static_cast<std::size_t>(kMaxLogFiles))
    names.resize(static_cast<std::size_t>(kMaxLogFiles));
  return names;
}

// The last budget bytes of the file at most, from a line's start.
std::string ReadTail(const std::string& path, std::size_t budget,
                     std::string& error) {
  // A link in the log folder is not followed: the folder is the service's.
  const TOpenedFile file = OpenRegularFile(path, O_RDONLY);
  if (file.Fd < 0) {
    if (!file.Missing) error = file.Problem;
    return "";
  }
  struct stat st {};
  std::string text;
  if (fstat(file.Fd, &st) == 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    // With 100 bytes and a budget of 30 the reading starts at byte 70; a file within the budget is
    // read whole.
    const std::size_t offset = size > budget ? size - budget : 0;
    text.resize(size - offset);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = pread(file.Fd, &text[got], text.size() - got,
                              static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file became shorter after fstat; what was read so far is kept.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    // A start in the middle of the file probably cuts a line, so everything up to the first
    // newline goes. Without a newline nothing usable remains.
    if (offset > 0) {
      const std::size_t newline = text.find('\n');
      text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
    }
  }
  close(file.Fd);
  return text;
}

// "yyyy-mm-dd hh:nn:ss " at the start of an entry's first line.
bool SplitEntry(const std::string& line, std::string& when, std::string& text) {
  // Each d stands for any digit and the other characters for themselves. The shape is 20
  // characters long, and the calendar is not checked: month 99 would pass.
  static const char kShape[] = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < sizeof kShape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const char c = line[i];
    if (kShape[i] == 'd' ? !(c >= '0' && c <= '9') : c != kShape[i])
      return false;
  }
  when = line.substr(0, 19);
  text = line.substr(20);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return true;
}

// The whole number just before suffix in text ("3 waiting)" -> 3), or -1.
long NumberBefore(const std::string& text, const std::string& suffix) {
  const std::size_t end = text.rfind(suffix);
  if (end == std::string::npos) return -1;
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  // No digits, or more than nine, count as no number; nine digits fit a 32-bit long, so stol
  // cannot overflow.
  if (start == end || end - start > 9) return -1;
  return std::stol(text.substr(start, end - start));
}

// Takes the entries one at a time, oldest first, and keeps the result in State. The order matters,
// as several entries are understood through the one before.
class TLogReading {
 public:
  explicit TLogReading(int port)
      : FPortText("PMS port " + std::to_string(port) + " (DoorlockPortNo)") {}

  const std::string& PortText() const { return FPortText; }

  void Entry(const std::string& when, const std::string& text) {
    if (StartsWith(text, "PMS port ")) {
      // The whole line must match, so port 8886 is not taken for 88861. Another port's line turns
      // FOurs off, which keeps that server's summary out of State.
      FOurs = text == FPortText;
      if (FOurs) StartRun(when);
    } else if (FOurs) {
      Summary(text);
    }
    if (StartsWith(text, "stopped by ") && Contains(text, FPortText)) {
      State.Stopped = text;
      State.StoppedAt = when;
    }
    if (State.Started && StartsWith(text, kPgStore)) StoreWord(text);
    // Cards are noted whether or not a start was seen. The room is cleared until its own line
    // arrives, so a new card number is never paired with the previous card's room.
    if (StartsWith(text, kCardIssued)) {
      State.LastCardAt = when;
      State.LastCardNo = text.substr(sizeof kCardIssued - 1);
      State.LastCardRoom.clear();
      FRoomDue = true;
    } else if (FRoomDue && StartsWith(text, kRoomIssuedOpen) &&
               Contains(text, kRoomIssuedClose)) {
      const std::size_t open = sizeof kRoomIssuedOpen - 1;
      // The room is what stands between the two markers: 房间(0102)发卡成功 gives 0102.
      State.LastCardRoom = text.substr(open, text.rfind(kRoomIssuedClose) - open);
      FRoomDue = false;
    }
    // Set last, so that StartRun still finds the entry before the port line here.
    FPrevious = text;
  }

  TServerLogState State;

 private:
  // Starts from an empty state, so an old stop or store problem does not outlive a restart; the
  // last card is carried over.
  void StartRun(const std::string& when) {
    const TServerLogState before = State;
    State = TServerLogState();
    State.LastCardAt = before.LastCardAt;
    State.LastCardNo = before.LastCardNo;
    State.LastCardRoom = before.LastCardRoom;
    State.Started = true;
    State.StartedAt = when;
    State.Version = FPrevious;  // the summary's first line
  }

  void Summary(const std::string& text) {
    if (StartsWith(text, "encoder library: ")) {
      std::string library = text.substr(17);
      const std::size_t remark = library.find(" (SIMULATED ENCODER");
      State.Simulated = remark != std::string::npos;
      if (State.Simulated) library.resize(remark);
      State.EncoderLibrary = library;
    } else if (StartsWith(text, "encoder port ")) {
      State.EncoderPort = text;
      State.EncoderPortOpened = !Contains(text, "COULD NOT BE OPENED");
    } else if (StartsWith(text, "store: ")) {
      State.Store = text.substr(7);
      // Any wording other than these three counts as usable.
      State.StoreState = Contains(text, "NOT REACHABLE") ||
                                 Contains(text, "NOT WRITABLE") ||
                                 Contains(text, "cannot be opened")
                             ? TStoreState::Away
                             : TStoreState::Usable;
      // NumberBefore answers -1 when the line does not mention the spool, which becomes a depth of
      // 0.
      State.SpoolDepth =
          std::max(0L, NumberBefore(text, " writes wait in the spool"));
    } else if (StartsWith(text, "metrics: http://")) {
      const std::string address = text.substr(16);
      // Leaves host and port: a line ending in host:9100/metrics gives host:9100.
      State.MetricsAddress = address.substr(0, address.rfind("/metrics"));
    }
  }

  void StoreWord(const std::string& text) {
    if (Contains(text, "cannot be reached") || Contains(text, "still away")) {
      State.StoreState = TStoreState::Away;
      State.Store = text;
    } else if (Contains(text, "answers again")) {
      State.StoreState = TStoreState::Usable;
      State.Store = text;
      State.SpoolDepth = 0;
    } else if (StartsWith(text, std::string(kPgStore) + "spooled ")) {
      // An unreadable count keeps the last known depth instead of resetting it.
      const long waiting = NumberBefore(text, " waiting)");
      if (waiting >= 0) State.SpoolDepth = waiting;
    }
  }

  std::string FPortText;
  bool FOurs = false;      // the latest summary is this server's
  bool FRoomDue = false;   // a card line came; its room's line follows
  std::string FPrevious;   // the entry before, for the version line
};

}  // namespace

// logDir must end with its separator, as file names are appended directly. A problem with one file
// is left in error while the others are still read, so State can be filled although error is set.
TServerLogState ReadServerLogState(const std::string& logDir, int port,
                                   std::string& error) {
  error.clear();
  TLogReading reading(port);
  // Newest first, until the file with this server's latest start and a
  // card issued are both in (or the bounds are reached).
  std::deque<std::string> texts;
  std::size_t budget = kMaxLogBytes;
  bool startSeen = false, cardSeen = false;
  for (const std::string& name : DailyLogs(logDir, error)) {
    if (budget == 0 || (startSeen && cardSeen)) break;
    std::string text =
        ReadTail(logDir + name, std::min(budget, kMaxBytesPerFile), error);
    // ReadTail returns no more than it was allowed, and the newest files draw on the budget first.
    budget -= std::min(budget, text.size());
    startSeen = startSeen || Contains(text, reading.PortText());
    cardSeen = cardSeen || Contains(text, kCardIssued);
    // Files arrive newest first; pushing to the front turns them into the order in which they were
    // written.
    texts.push_front(std::move(text));
  }
  for (const std::string& text : texts) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string when, entry;
      // Lines without a time stamp, such as the further lines of a longer entry, are skipped.
      if (SplitEntry(text.substr(start, end - start), when, entry))
        reading.Entry(when, entry);
      start = end + 1;
    }
  }
  return reading.State;
}
