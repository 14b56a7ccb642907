// encoder-sim: puts cards on and takes them off the simulated encoders of the
// stand-in library, arms one-shot failures and shows what the library did.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/ProgramInfo.h"
#include "icdll/EncoderState.h"

namespace {

const char* const kUsage =
    "usage: encoder-sim [--dir DIR] [--port N] COMMAND\n"
    "       encoder-sim --help | --version\n"
    "commands:\n"
    "  show                     print \"none\", \"blank\" or the card's text\n"
    "  put [TEXT] [--serial N]  put a blank card, or one holding TEXT\n"
    "  take                     remove the card\n"
    "  fail OP CODE             make the next OP (open, issue, read, cancel,\n"
    "                           beep) answer CODE (0-255) once; CODE hang: it\n"
    "                           never returns, crash: it crashes its process,\n"
    "                           dialog: the Windows DLL shows message boxes,\n"
    "                           then it answers 4 (once)\n"
    "  beeps                    print how often the buzzer sounded\n"
    "DIR defaults to $ICDLL_SIM_DIR, else encoder-state/ in the state folder\n"
    "(beside this program, or where Folders.ini beside it says);\n"
    "N defaults to 0 (COM1). \"--\" ends the options.\n"
    "Run by root in a DIR that another account owns, it works with that\n"
    "account's file rights, so the files stay that account's.\n";

// Thrown for a bad command line and caught in main, which reports it with the usage text. Trouble
// with the state files goes through Fail instead and exits with 1.
struct TUsageError {
  std::string Message;
};

// A whole decimal number in [low, high]; anything else is a usage error.
long long ParseNumber(const std::string& text, long long low, long long high,
                      const std::string& what) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll alone would skip leading blanks and take a sign, so the first character must be a
  // digit: " 5" and "+5" are refused. *end refuses trailing text such as "12x".
  if (text.empty() || *end || errno || value < low || value > high ||
      !std::isdigit(static_cast<unsigned char>(text[0])))
    throw TUsageError{what + " must be a number from " + std::to_string(low) +
                      " to " + std::to_string(high) + ", not '" + text + "'"};
  return value;
}

struct TCommandLine {
  std::string Dir;
  int Port = 0;
  bool HasSerial = false;
  uint32_t Serial = 0;
  std::vector<std::string> Words;  // the command and its arguments
};

// Options may stand before, between or after the words, which keep their order: "put --serial 7
// hello" gives the words "put" and "hello" and serial 7. A repeated option overrides the earlier
// one.
TCommandLine ParseCommandLine(int argc, char** argv) {
  TCommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" or "-x" counts as a word. After "--" everything does, so "put -- --x" writes the
    // text "--x".
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      line.Words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg != "--dir" && arg != "--port" && arg != "--serial")
      throw TUsageError{"unknown option " + arg};
    if (i + 1 >= argc) throw TUsageError{arg + " needs a value"};
    // The next argument is taken as the value whatever it looks like, even when it starts with
    // "--".
    const std::string value = argv[++i];
    if (arg == "--dir") {
      if (value.empty()) throw TUsageError{"--dir needs a directory"};
      // File names are appended directly to Dir, so it has to end in a slash: "/tmp/sim" becomes
      // "/tmp/sim/".
      line.Dir = value.back() == '/' ? value : value + "/";
    } else if (arg == "--port") {
      line.Port = static_cast<int>(
          ParseNumber(value, 0, kEncoderPortCount - 1, "the port"));
    } else {
      // Serial 0 is refused because it is what the state holds when no card is present.
      line.Serial = static_cast<uint32_t>(
          ParseNumber(value, 1, UINT32_MAX, "the serial number"));
      line.HasSerial = true;
    }
  }
  if (line.Dir.empty())
    line.Dir = std::getenv("ICDLL_SIM_DIR") ? DefaultEncoderStateDir()
                                            : StateDir() + "encoder-state/";
  if (line.Words.empty()) throw TUsageError{"no command given"};
  return line;
}

void ExpectArguments(const TCommandLine& line, size_t low, size_t high) {
  // ParseCommandLine refuses an empty word list, so this cannot wrap below zero.
  const size_t count = line.Words.size() - 1;
  if (count < low || count > high)
    throw TUsageError{"wrong number of arguments for " + line.Words[0]};
}

int Fail(const std::string& error) {
  std::cerr << "encoder-sim: " << error << "\n";
  return 1;
}

// Returns the exit code. The changing commands only prepare a change, and the single Update at the
// end applies it, so a usage error is thrown before any state is touched.
int Run(const TCommandLine& line) {
  const TEncoderStateFile file(line.Dir, line.Port);
  const std::string& command = line.Words[0];
  std::string error;
  if (command != "put" && line.HasSerial)
    throw TUsageError{"--serial belongs to put"};

  if (command == "show" || command == "beeps") {
    ExpectArguments(line, 0, 0);
    // A port without a state file reads as the default state: "show" prints "none" and "beeps"
    // prints 0.
    TEncoderState state;
    if (!file.Read(state, error)) return Fail(error);
    if (command == "beeps") std::cout << state.Beeps << "\n";
    else if (state.Card == TEncoderCardKind::None) std::cout << "none\n";
    else if (state.Card == TEncoderCardKind::Blank) std::cout << "blank\n";
    else std::cout << state.Text << "\n";
    return 0;
  }

  std::function<void(TEncoderState&)> change;
  if (command == "put") {
    ExpectArguments(line, 0, 1);
    const bool blank = line.Words.size() == 1;
    const std::string text = blank ? "" : line.Words[1];
    // The limit counts bytes, not characters, because ReadCard hands the length back in one byte.
    if (text.size() > 255) throw TUsageError{"a card holds at most 255 bytes"};
    const uint32_t serial = line.HasSerial ? line.Serial : NewCardSerial();
    // Captured by value: blank, text and serial are gone by the time Update calls this. A card
    // already on the encoder is replaced, while the beep count and armed failures stay.
    change = [=](TEncoderState& state) {
      state.Card = blank ? TEncoderCardKind::Blank : TEncoderCardKind::Guest;
      state.Text = text;
      state.Serial = serial;
    };
  } else if (command == "take") {
    ExpectArguments(line, 0, 0);
    // Taking from an empty encoder succeeds too; the state then comes out unchanged.
    change = [](TEncoderState& state) {
      state.Card = TEncoderCardKind::None;
      state.Text.clear();
      state.Serial = 0;
    };
  } else if (command == "fail") {
    ExpectArguments(line, 2, 2);
    const std::string op = line.Words[1];
    if (!IsEncoderOperation(op))
      throw TUsageError{"OP must be open, issue, read, cancel or beep, not '" + op + "'"};
    int code = 0;
    if (!ParseEncoderFailure(line.Words[2], code))
      throw TUsageError{"CODE must be a number from 0 to 255, hang, crash or dialog, not '" +
                        line.Words[2] + "'"};
    // Each operation holds one pending failure, so arming it again replaces the earlier code.
    change = [=](TEncoderState& state) { state.PendingFailures[op] = code; };
  } else {
    throw TUsageError{"unknown command '" + command + "'"};
  }
  return file.Update(change, error) ? 0 : Fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  // A result here ends the run before the command line is parsed, so help and version need no
  // command.
  if (const std::optional<int> done = AnswerHelpOrVersion(
          ProgramArguments(argc, argv), "encoder-sim", kUsage))
    return *done;
  try {
    return Run(ParseCommandLine(argc, argv));
  } catch (const TUsageError& usage) {
    return ReportUsageError("encoder-sim", kUsage, usage.Message);
  }
}
