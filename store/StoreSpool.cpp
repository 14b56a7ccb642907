#include "store/StoreSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/LogFile.h"
#include "core/RegularFile.h"
#include "store/DoorlockRecordManager.h"

namespace {

const std::string kLogPrefix = "PostgreSQL store: ";

// Our own file, never one a link points at, nor a FIFO (see RegularFile);
// guest names are personal data, so only the service's own user reads it.
const int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT;
const mode_t kMode = 0600;

size_t ValueCount(TSpoolEntry::TKind kind) {
  return kind == TSpoolEntry::TKind::IssueRecord ? 10 : 2;
}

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

std::string SystemError(const std::string& what, const std::string& path) {
  return kLogPrefix + "cannot " + what + " the spool " + path + ": " +
         std::strerror(errno);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// A new file's name is only durable once its folder is.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

const std::string& TSpoolEntry::RoomNo() const {
  return Values[Kind == TKind::IssueRecord ? 2 : 0];
}

std::string TSpoolEntry::ToLine() const {
  std::string line(1, static_cast<char>(Kind));
  for (const std::string& value : Values) line += '\t' + Escaped(value);
  return line;
}

bool TSpoolEntry::FromLine(const std::string& line, TSpoolEntry& entry) {
  if (line.size() < 2 || line[1] != '\t') return false;
  const char kind = line[0];
  if (kind != 'S' && kind != 'A' && kind != 'I') return false;
  entry.Kind = static_cast<TKind>(kind);
  entry.Values.clear();
  size_t start = 2;
  for (;;) {
    const size_t tab = line.find('\t', start);
    std::string value;
    if (!Unescaped(line.substr(start, tab - start), value)) return false;
    entry.Values.push_back(std::move(value));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return entry.Values.size() == ValueCount(entry.Kind);
}

TStoreSpool::TStoreSpool(std::string path) : FPath(std::move(path)) {
  const TOpenedFile file = OpenRegularFile(FPath, O_RDWR);
  if (file.Fd < 0) {
    if (!file.Missing) WriteLog(kLogPrefix + "the spool: " + file.Problem);
    return;
  }
  const int fd = file.Fd;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) WriteLog(SystemError("read", FPath));
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxEntries * 512) {
      WriteLog(kLogPrefix + "the spool " + FPath + " is larger than " +
               std::to_string(kMaxEntries * 512) + " bytes; the rest is not read");
      break;
    }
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
    WriteLog(SystemError("truncate", FPath));
  // Appends open the file again, with O_APPEND.
  close(fd);
  if (!FEntries.empty())
    WriteLog(kLogPrefix + std::to_string(FEntries.size()) +
             " entries wait in the spool " + FPath +
             " from an earlier run; they are written when the database answers");
}

TStoreSpool::~TStoreSpool() {
  if (FFd >= 0) close(FFd);
}

bool TStoreSpool::OpenForAppend() {
  if (FFd >= 0) return true;
  const TOpenedFile file = OpenRegularFile(FPath, kAppendFlags, kMode);
  if (file.Fd < 0) {
    WriteLog(kLogPrefix + "the spool: " + file.Problem);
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
  if (FEntries.empty() && fstat(file.Fd, &info) == 0 && info.st_size == 0)
    unlink(FPath.c_str());
  close(file.Fd);
  return "";
}

bool TStoreSpool::Append(const TSpoolEntry& entry) {
  const std::string line = entry.ToLine();
  if (line.size() > kMaxLine || FEntries.size() >= kMaxEntries) {
    WriteLog(kLogPrefix + "the spool " + FPath +
             (line.size() > kMaxLine ? " takes no line this long"
                                     : " is full") +
             "; this write of room " + entry.RoomNo() + " is lost");
    return false;
  }
  if (!OpenForAppend()) return false;
  struct stat before {};
  fstat(FFd, &before);
  if (!WriteAll(FFd, line + '\n') || fdatasync(FFd) != 0) {
    WriteLog(SystemError("write", FPath) + "; this write of room " +
             entry.RoomNo() + " is lost");
    // A part-written line would spoil the next one.
    if (ftruncate(FFd, before.st_size) != 0) {
      close(FFd);
      FFd = -1;
    }
    return false;
  }
  FEntries.push_back(entry);
  return true;
}

TDateTime TStoreSpool::LatestRoomTime(const std::string& roomNo) const {
  for (auto entry = FEntries.rbegin(); entry != FEntries.rend(); ++entry) {
    if (entry->Kind == TSpoolEntry::TKind::IssueRecord ||
        entry->RoomNo() != roomNo)
      continue;
    TDateTime time = 0;
    if (DbTextToDateTime(entry->Values[1], time)) return time;
  }
  return 0;
}

void TStoreSpool::Clear() {
  // Removed before it is closed: a crash in between leaves a file whose
  // entries are written again, which the store's writes allow.
  if (unlink(FPath.c_str()) != 0 && errno != ENOENT)
    WriteLog(SystemError("remove", FPath));
  if (FFd >= 0) close(FFd);
  FFd = -1;
  FEntries.clear();
}

void TStoreSpool::SetAside(const TSpoolEntry& entry, const std::string& why) {
  SetAsideLine(entry.ToLine(), why);
}

void TStoreSpool::SetAsideLine(const std::string& line, const std::string& why) {
  const std::string path = FPath + ".rejected";
  WriteLog(kLogPrefix + why + "; kept in " + path);
  const int fd = OpenRegularFile(path, kAppendFlags, kMode).Fd;
  if (fd < 0 ||
      !WriteAll(fd, "# " + Escaped(why) + "\n" + line.substr(0, kMaxLine) +
                        "\n") ||
      fdatasync(fd) != 0)
    WriteLog(SystemError("write", path));
  if (fd >= 0) close(fd);
}
