#include "base/IniFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/Errors.h"
#include "base/RegularFile.h"
#include "base/ReplacementFile.h"
#include "base/Text.h"
#include "base/Utf8.h"

namespace {

// The file as lines, without their line ends, plus how to write it back.
struct TIniText {
  std::vector<std::string> Lines;
  bool Crlf = false;  // keep a file edited on Windows in its own line ends
  bool Bom = false;   // keep a leading UTF-8 byte-order mark
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && IsBlank(s[first])) ++first;
  while (last > first && IsBlank(s[last - 1])) --last;
  return s.substr(first, last - first);
}

// An older installation wrote its INI files in GBK. Bytes that are not GBK
// either become "?" so that the rest of the file is still readable.
std::string GbkToUtf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return EncodeReplyText(bytes);
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), outPtr);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';  // EILSEQ or a truncated last character
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

// Reads the file; a missing or unreadable file reads as an empty one, and
// so does a symbolic link (another account could have planted it to make a
// root-run program read what it points at) and anything but a regular file
// (a FIFO would hang the read). Start-up refuses those (see OptionCheck).
TIniText LoadIni(const std::string& fileName) {
  TIniText ini;
  std::string bytes;
  const int fd = OpenRegularFile(fileName, O_RDONLY).Fd;
  if (fd >= 0) {
    // A read error leaves what came before it, as a shorter file would.
    ReadFileUpTo(fd, bytes, std::string::npos);
    ::close(fd);
  }
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    ini.Bom = true;
    bytes.erase(0, 3);
  }
  if (EncodeReplyText(bytes) != bytes) bytes = GbkToUtf8(bytes);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      ini.Crlf = true;
    }
    ini.Lines.push_back(std::move(line));
    start = end + 1;
  }
  return ini;
}

// The section name of a "[name]" line.
bool SectionName(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// The key name of a "key=value" line (split at the first "=").
bool KeyName(const std::string& line, std::string& name) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  name = Trim(line.substr(0, eq));
  return true;
}

// Where a key sits in the file: the line of the first matching section and
// of the first matching key in it (npos when absent), and the line after the
// section's last non-blank line, where a new key goes.
struct TKeyPlace {
  size_t Section = std::string::npos;
  size_t Key = std::string::npos;
  size_t InsertAt = 0;
};

TKeyPlace FindKey(const TIniText& ini, const std::string& section,
                  const std::string& key) {
  TKeyPlace place;
  std::string name;
  for (size_t i = 0; i < ini.Lines.size(); ++i) {
    const std::string& line = ini.Lines[i];
    if (SectionName(line, name)) {
      if (place.Section != std::string::npos) break;
      if (SameTextIgnoringAsciiCase(name, section))
        place.Section = place.InsertAt = i;
    } else if (place.Section != std::string::npos) {
      if (!Trim(line).empty()) place.InsertAt = i;
      if (place.Key == std::string::npos && KeyName(line, name) &&
          SameTextIgnoringAsciiCase(name, key))
        place.Key = i;
    }
  }
  ++place.InsertAt;
  return place;
}

std::string Serialize(const TIniText& ini) {
  std::string out = ini.Bom ? "\xEF\xBB\xBF" : "";
  const char* eol = ini.Crlf ? "\r\n" : "\n";
  for (const std::string& line : ini.Lines) out += line + eol;
  return out;
}

// Replaces the file with the bytes in one step (see TReplacementFile), so a
// crash or a full disk leaves either the old file or the new one, never a
// torn one. A new file is readable by its owner only: Option.ini holds the
// administrator password's hash. An existing one keeps its owner and mode,
// less any access for others.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  struct stat st {};
  mode_t mode = 0600;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    // Root ignores permissions, so a file marked read-only is honoured here.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return false;
    mode = st.st_mode & 07770;
  }
  TReplacementFile file(path, mode);
  uid_t owner = 0;
  gid_t group = 0;
  if (exists)
    file.KeepOwner(st.st_uid, st.st_gid);
  else if (FolderOwnerFor(path, owner, group))
    file.KeepOwner(owner, group);  // root's desk among the service's files
  return file.Write(bytes) && file.Commit();
}

// The full path named in errors, and the real file behind a symbolic link
// (renaming over the link would replace the link by a plain file).
std::string AbsolutePath(const std::string& fileName) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : abs.string();
}

std::string WriteTarget(const std::string& fullPath) {
  char* real = ::realpath(fullPath.c_str(), nullptr);
  if (!real) return fullPath;
  std::string target = real;
  std::free(real);
  return target;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section,
                                 const std::string& key,
                                 const std::string& defaultValue) const {
  const TIniText ini = LoadIni(FFileName);
  const TKeyPlace place = FindKey(ini, section, key);
  if (place.Key == std::string::npos) return defaultValue;
  const std::string& line = ini.Lines[place.Key];
  return Trim(line.substr(line.find('=') + 1));
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
  int value = 0;
  return TryParseIniInteger(ReadString(section, key, ""), value) ? value
                                                                 : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<TIniEntry> TIniFile::Entries() const {
  const TIniText ini = LoadIni(FFileName);
  std::vector<TIniEntry> entries;
  std::string section, name;
  for (size_t i = 0; i < ini.Lines.size(); ++i) {
    const std::string& line = ini.Lines[i];
    TIniEntry entry;
    entry.Line = static_cast<int>(i + 1);
    if (SectionName(line, name)) {
      section = name;
      entry.Section = section;
    } else if (KeyName(line, name)) {
      entry.Section = section;
      entry.Key = name;
      entry.Value = Trim(line.substr(line.find('=') + 1));
    } else {
      const std::string text = Trim(line);
      if (text.empty() || text[0] == ';' || text[0] == '#') continue;
      entry.Section = section;
      entry.Key = text;
      entry.Stray = true;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  TIniText ini = LoadIni(FFileName);
  const TKeyPlace place = FindKey(ini, section, key);
  const std::string line = key + "=" + value;
  if (place.Key != std::string::npos) {
    ini.Lines[place.Key] = line;
  } else if (place.Section != std::string::npos) {
    ini.Lines.insert(ini.Lines.begin() + place.InsertAt, line);
  } else {
    if (!ini.Lines.empty() && !Trim(ini.Lines.back()).empty())
      ini.Lines.emplace_back();
    ini.Lines.push_back("[" + section + "]");
    ini.Lines.push_back(line);
  }
  const std::string fullPath = AbsolutePath(FFileName);
  if (!ReplaceFileAtomically(WriteTarget(fullPath), Serialize(ini)))
    throw EIniFileException("Unable to write to " + fullPath);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key,
                            int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key,
                         bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TryParseIniInteger(const std::string& text, int& value) {
  size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++pos;
  int base = 10;
  if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  } else if (text.compare(pos, 1, "$") == 0) {
    base = 16;
    pos += 1;
  }
  if (pos >= text.size()) return false;
  const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = HexDigit(text[pos]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}
