#include "icdll/EncoderState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char* const kOperations[] = {"open", "issue", "read", "cancel", "beep"};

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The card text may hold any bytes (also blanks, line ends and NULs), so it
// is stored as hex to keep the file one field per line.
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long value = std::strtol(pair, &end, 16);
    if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

std::string FailureName(int code) {
  if (code == kEncoderHang) return "hang";
  if (code == kEncoderCrash) return "crash";
  return std::to_string(code);
}

const char* KindName(TEncoderCardKind kind) {
  switch (kind) {
    case TEncoderCardKind::Blank: return "blank";
    case TEncoderCardKind::Guest: return "guest";
    default: return "none";
  }
}

std::string Serialize(const TEncoderState& state) {
  std::ostringstream out;
  out << "card " << KindName(state.Card) << "\n"
      << "serial " << state.Serial << "\n"
      << "beeps " << state.Beeps << "\n"
      << "text " << ToHex(state.Text) << "\n";
  for (const auto& [op, code] : state.PendingFailures)
    out << "fail " << op << " " << FailureName(code) << "\n";
  return out.str();
}

bool Parse(const std::string& content, TEncoderState& state) {
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key.empty()) continue;
    if (key == "card") {
      std::string kind;
      fields >> kind;
      if (kind == "none") state.Card = TEncoderCardKind::None;
      else if (kind == "blank") state.Card = TEncoderCardKind::Blank;
      else if (kind == "guest") state.Card = TEncoderCardKind::Guest;
      else return false;
    } else if (key == "serial") {
      if (!(fields >> state.Serial)) return false;
    } else if (key == "beeps") {
      if (!(fields >> state.Beeps)) return false;
    } else if (key == "text") {
      std::string hex;
      fields >> hex;
      if (!FromHex(hex, state.Text)) return false;
    } else if (key == "fail") {
      std::string op, failure;
      int code = 0;
      if (!(fields >> op >> failure) || !IsEncoderOperation(op) ||
          !ParseEncoderFailure(failure, code))
        return false;
      state.PendingFailures[op] = code;
    } else {
      return false;
    }
  }
  return true;
}

// Holds an exclusive flock on the lock file for its lifetime.
class TFileLock {
 public:
  explicit TFileLock(const std::string& path)
      : FFd(open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    int locked = -1;
    while (FFd >= 0 && (locked = flock(FFd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (FFd >= 0 && locked != 0) {
      close(FFd);
      FFd = -1;
    }
  }
  ~TFileLock() {
    if (FFd >= 0) close(FFd);  // closing releases the lock
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  bool Held() const { return FFd >= 0; }

 private:
  int FFd;
};

bool WriteAtomically(const std::string& path, const std::string& content,
                     std::string& error) {
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) {
      error = ErrnoText("cannot write", temp);
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = ErrnoText("cannot replace", path);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int TEncoderState::TakeFailure(const std::string& op) {
  const auto found = PendingFailures.find(op);
  if (found == PendingFailures.end()) return -1;
  const int code = found->second;
  PendingFailures.erase(found);
  return code;
}

bool IsEncoderOperation(const std::string& op) {
  for (const char* known : kOperations)
    if (op == known) return true;
  return false;
}

bool ParseEncoderFailure(const std::string& text, int& code) {
  if (text == "hang" || text == "crash") {
    code = text == "hang" ? kEncoderHang : kEncoderCrash;
    return true;
  }
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  code = std::stoi(text);
  return code <= 255;
}

std::string DefaultEncoderStateDir() {
  const char* fromEnv = std::getenv("ICDLL_SIM_DIR");
  if (fromEnv && *fromEnv) {
    std::string dir = fromEnv;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  std::error_code ignored;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ignored);
  return (exe.parent_path() / "encoder-state").string() + "/";
}

uint32_t NewCardSerial() {
  static std::random_device source;
  uint32_t serial = 0;
  while (serial == 0) serial = source();
  return serial;
}

TEncoderStateFile::TEncoderStateFile(std::string dir, int port)
    : FDir(std::move(dir)),
      FStatePath(FDir + "port" + std::to_string(port) + ".state"),
      FLockPath(FDir + "port" + std::to_string(port) + ".lock") {}

bool TEncoderStateFile::Prepare(std::string& error) const {
  std::error_code failure;
  fs::create_directories(FDir, failure);
  if (failure || !fs::is_directory(FDir)) {
    error = "cannot use state directory " + FDir +
            (failure ? ": " + failure.message() : ": not a directory");
    return false;
  }
  // The lock file must be creatable for any change to be stored.
  const int fd = open(FLockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = ErrnoText("cannot open", FLockPath);
    return false;
  }
  close(fd);
  return true;
}

bool TEncoderStateFile::Read(TEncoderState& state, std::string& error) const {
  state = TEncoderState();
  std::ifstream in(FStatePath, std::ios::binary);
  if (!in) {
    if (!fs::exists(FStatePath)) return true;  // an encoder never used
    error = ErrnoText("cannot read", FStatePath);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (!Parse(content.str(), state)) {
    error = "damaged state file " + FStatePath;
    return false;
  }
  return true;
}

bool TEncoderStateFile::Update(const std::function<void(TEncoderState&)>& change,
                               std::string& error) const {
  if (!Prepare(error)) return false;
  TFileLock lock(FLockPath);
  if (!lock.Held()) {
    error = ErrnoText("cannot open", FLockPath);
    return false;
  }
  TEncoderState state;
  if (!Read(state, error)) return false;
  change(state);
  return WriteAtomically(FStatePath, Serialize(state), error);
}
