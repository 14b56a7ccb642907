/*
 * Stores each simulated encoder as a small text file with one field per line and converts it to
 * and from TEncoderState. Update opens the folder, takes the lock, reads, applies the caller's
 * change and replaces the file if the text differs; Read only opens and reads. Serialize and Parse
 * must agree on the keys and names, since a line Parse does not know makes the whole file count as
 * damaged.
 */
#include "icdll/EncoderState.h"

#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>

#include "icdll/StateFolder.h"


namespace {

// These names are also stored in the state files, where blanks separate the fields, so a name must
// not contain one.
const char* const kOperations[] = {"open", "issue", "read", "cancel", "beep"};

// The card text may hold any bytes (also blanks, line ends and NULs), so it
// is stored as hex to keep the file one field per line.
std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, because a byte from 0x80 up could otherwise be negative and index outside digits.
  // 0xE4 gives digits[14] and digits[4], "e4".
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
    // strtol would accept a sign or a blank in front, reading "+f" as 15, so the first character
    // is checked as well. *end catches a bad second one, as in "4g".
    if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

struct TNamedFailure {
  const char* Name;
  int Code;
};
// The codes lie above 255, so they cannot clash with a numeric answer.
const TNamedFailure kNamedFailures[] = {
    {"hang", kEncoderHang}, {"crash", kEncoderCrash}, {"dialog", kEncoderDialog}};

std::string FailureName(int code) {
  for (const TNamedFailure& named : kNamedFailures)
    if (named.Code == code) return named.Name;
  return std::to_string(code);
}

const char* KindName(TEncoderCardKind kind) {
  switch (kind) {
    case TEncoderCardKind::Blank: return "blank";
    case TEncoderCardKind::Guest: return "guest";
    default: return "none";
  }
}

// The pending failures come from an ordered map, so equal states give equal text; Update relies on
// this to detect a change. A guest card "A" yields the line "text 41".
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

// Lines may come in any order and blank ones are skipped. A field without a line keeps the value
// state came with, which is why ReadIn resets it first.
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
      // An empty text leaves nothing after the key; hex then stays empty, which FromHex accepts.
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

// A state is a few hundred bytes; anything much larger is not one.
constexpr size_t kMaxStateBytes = 64 * 1024;

}  // namespace

// -1 is distinct from an armed code 0, which makes the call answer 0 without doing its work. The
// removal lasts only if the caller stores the state.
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
  for (const TNamedFailure& named : kNamedFailures)
    if (text == named.Name) {
      code = named.Code;
      return true;
    }
  // Three digits at most keep stoi from overflowing, and also refuse "0255".
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  code = std::stoi(text);
  // code is already set when this returns false: "300" leaves 300 in it.
  return code <= 255;
}

std::string DefaultEncoderStateDir() {
  const char* fromEnv = std::getenv("ICDLL_SIM_DIR");
  if (fromEnv && *fromEnv) {
    std::string dir = fromEnv;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  return RunningProgramDir() + "encoder-state/";
}

uint32_t NewCardSerial() {
  // Zero is drawn again, since it stands for no card.
  static std::random_device source;
  uint32_t serial = 0;
  while (serial == 0) serial = source();
  return serial;
}

// Port 2 uses port2.state and port2.lock. The lock has its own file because Replace swaps the
// state file for a new one.
TEncoderStateFile::TEncoderStateFile(std::string dir, int port)
    : FDir(std::move(dir)),
      FStateName("port" + std::to_string(port) + ".state"),
      FLockName("port" + std::to_string(port) + ".lock") {}

bool TEncoderStateFile::Read(TEncoderState& state, std::string& error) const {
  TStateFolder folder(FDir);
  return folder.Open(false, error) && ReadIn(folder, state, error);
}

bool TEncoderStateFile::ReadIn(const TStateFolder& folder, TEncoderState& state,
                               std::string& error) const {
  state = TEncoderState();
  std::string content;
  bool exists = false;
  if (!folder.Read(FStateName, kMaxStateBytes, content, exists, error))
    return false;
  if (exists && !Parse(content, state)) {
    error = "damaged state file " + FDir + FStateName;
    return false;
  }
  return true;  // a missing file is an encoder never used
}

bool TEncoderStateFile::Update(const std::function<void(TEncoderState&)>& change,
                               std::string& error) const {
  TStateFolder folder(FDir);
  TEncoderState state;
  // The lock must come before the read; otherwise two processes could start from the same state
  // and one change would be lost.
  if (!folder.Open(true, error) || !folder.Lock(FLockName, error) ||
      !ReadIn(folder, state, error))
    return false;
  const std::string before = Serialize(state);
  change(state);
  const std::string after = Serialize(state);
  // A read changes nothing: the file stays, which spares the write, the
  // rename and (under Wine) their round trips to the wineserver.
  return after == before || folder.Replace(FStateName, after, error);
}
