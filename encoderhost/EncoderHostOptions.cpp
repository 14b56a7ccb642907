/*
 * Turns the [DoorlockOption] settings into one options value and picks the Windows host from the
 * library's name alone, without opening the library.
 */
#include "encoderhost/EncoderHostOptions.h"

#include <cctype>

#include "base/IniFile.h"
#include "base/OptionCheck.h"

bool IsWindowsLibraryName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string suffix = name.substr(name.size() - 4);
  // The cast keeps a byte above 127 from reaching tolower as a negative value, which is undefined;
  // "X.DLL" compares as ".dll".
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".dll";
}

bool TEncoderHostOptions::WindowsLibrary() const { return IsWindowsLibraryName(Library); }

TEncoderHostOptions ReadEncoderHostOptions(const std::string& optionFile,
                                           const std::string& programDir) {
  const TIniFile ini(optionFile);
  TEncoderHostOptions options;
  options.InProcess = ini.ReadBool("DoorlockOption", "EncoderInProcess", false);
  options.TimeoutSeconds = BoundedOptionValue(
      "DoorlockOption", "EncoderTimeoutSeconds",
      ini.ReadInteger("DoorlockOption", "EncoderTimeoutSeconds",
                      kEncoderTimeoutDefault));
  options.Library = ini.ReadString("DoorlockOption", "EncoderLibrary", "");
  // Empty stays empty because it selects the default library; "lib/a.dll" with the folder
  // "/opt/x/" becomes "/opt/x/lib/a.dll".
  if (!options.Library.empty() && options.Library[0] != '/')
    options.Library = programDir + options.Library;
  options.SerialDevice = ini.ReadString("DoorlockOption", "SerialDevice", "");
  options.PortName = ini.ReadString("DoorlockOption", "PortName", "COM1");
  return options;
}
