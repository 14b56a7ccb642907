// The simulated card encoders: one state file per port in a state directory,
// shared by the stand-in library (in the server and in issuertest) and the
// encoder-sim tool. Each change is one read-modify-write under a file lock,
// written to a temporary file and renamed into place, so a reader always sees
// a whole state and no change is lost between processes. The files are
// reached through TStateFolder, which follows no link and, when root runs
// this in a folder of another account's, works as that account.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class TStateFolder;

constexpr int kEncoderPortCount = 16;  // ports 0 (COM1) to 15

enum class TEncoderCardKind { None, Blank, Guest };

// Failures beyond the result codes: the call never returns, or it crashes
// the process that made it (SIGSEGV), as a wedged or broken vendor library
// does, or (the Windows DLL) it shows message boxes about the encoder and
// then fails with 4, as some vendors' DLLs do on an error; the Linux
// library, which has no boxes to show, fails with 4 only. Stored as "hang",
// "crash" and "dialog" in the state file.
constexpr int kEncoderHang = 256;
constexpr int kEncoderCrash = 257;
constexpr int kEncoderDialog = 258;

struct TEncoderState {
  TEncoderCardKind Card = TEncoderCardKind::None;
  std::string Text;     // what a guest card holds, any bytes, at most 255
  uint32_t Serial = 0;  // the card's serial number
  uint64_t Beeps = 0;   // buzzer sounds so far
  // One-shot failures: operation ("open", "issue", "read", "cancel") to the
  // code its next call answers, or kEncoderHang or kEncoderCrash.
  std::map<std::string, int> PendingFailures;

  // Removes and returns the pending failure of op, or -1 when there is none.
  int TakeFailure(const std::string& op);
};

// True for the operations a failure can be armed for.
bool IsEncoderOperation(const std::string& op);

// "0" to "255", "hang", "crash" or "dialog" into code; false for anything
// else.
bool ParseEncoderFailure(const std::string& text, int& code);

// $ICDLL_SIM_DIR when set, else "encoder-state/" beside the running
// executable. Always ends in "/".
std::string DefaultEncoderStateDir();

// A fresh nonzero serial number for a new card.
uint32_t NewCardSerial();

class TEncoderStateFile {
 public:
  TEncoderStateFile(std::string dir, int port);

  // The current state; a missing file is an empty encoder. False (with
  // error) when the file is there but cannot be read.
  bool Read(TEncoderState& state, std::string& error) const;
  // Applies change to the current state under the lock and stores the
  // result (unless it is the state as read), creating the directory when
  // missing. False (with error) when
  // the state cannot be read or stored; the stored state is then unchanged.
  bool Update(const std::function<void(TEncoderState&)>& change,
              std::string& error) const;

 private:
  bool ReadIn(const TStateFolder& folder, TEncoderState& state,
              std::string& error) const;

  std::string FDir;
  std::string FStateName;
  std::string FLockName;
};
