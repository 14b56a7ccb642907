#include "doorlock/Option.h"

#include <utility>

#include "base/Errors.h"
#include "base/IniFile.h"

TOption* Option = nullptr;

namespace {

const char kSection[] = "DoorlockOption";

// A line break in a value would end its line in Option.ini and turn the rest
// into keys of their own (an administrator password among them).
void CheckOneLine(const char* key, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos)
    throw EIniFileException(std::string(key) +
                            " cannot be saved: it holds a line break");
}

}  // namespace

TOption::TOption(std::string fileName) : FileName(std::move(fileName)) {}

void TOption::Load() {
  TIniFile ini(FileName);
  PortName = ini.ReadString(kSection, "PortName", "COM1");
  DoorlockType = ini.ReadString(kSection, "DoorlockType", "RF");
}

void TOption::Save() {
  CheckOneLine("PortName", PortName);
  CheckOneLine("DoorlockType", DoorlockType);
  TIniFile ini(FileName);
  // A failed write throws, so a later key is never written after an earlier
  // one failed.
  ini.WriteString(kSection, "PortName", PortName);
  ini.WriteString(kSection, "DoorlockType", DoorlockType);
}

int TOption::PortIndex() const {
  static const char* const kPorts[] = {"COM1", "COM2", "COM3",
                                       "COM4", "COM5", "COM6"};
  for (int i = 0; i < 6; ++i)
    if (PortName == kPorts[i]) return i;
  // Any other name is passed on as -1: the encoder library refuses it and
  // the driver logs the failed opening.
  return -1;
}
