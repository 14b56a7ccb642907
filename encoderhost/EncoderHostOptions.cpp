#include "encoderhost/EncoderHostOptions.h"

#include "core/IniFile.h"

TEncoderHostOptions ReadEncoderHostOptions(const std::string& optionFile) {
  const TIniFile ini(optionFile);
  TEncoderHostOptions options;
  options.InProcess = ini.ReadBool("DoorlockOption", "EncoderInProcess", false);
  const int seconds = ini.ReadInteger("DoorlockOption", "EncoderTimeoutSeconds",
                                      kEncoderTimeoutDefault);
  options.TimeoutSeconds = seconds >= 1 && seconds <= kEncoderTimeoutLongest
                               ? seconds
                               : kEncoderTimeoutDefault;
  return options;
}
