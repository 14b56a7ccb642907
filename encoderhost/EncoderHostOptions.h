// How lockbridge runs the encoder library, from [DoorlockOption] in
// Option.ini, read once at start-up before anything else of the file.
#pragma once

#include <string>

struct TEncoderHostOptions {
  // EncoderInProcess=1: the library is loaded into lockbridge itself, as
  // before the host existed (no deadline, no isolation).
  bool InProcess = false;
  // EncoderTimeoutSeconds: how long one library call may take. An
  // IssueCard makes at most three calls that can pass it (erase, write and
  // the re-opening of the port after a failure), so the default 5 keeps a
  // PMS's answer within 20 s.
  int TimeoutSeconds = 5;
  // EncoderLibrary: the library's path; empty: libICDLL.so beside the
  // program (else on the system's library path). A path not starting with
  // "/" is taken from the program's folder. One ending in ".dll" (any
  // case) is a Windows library, run by the Windows host under Wine.
  std::string Library;
  // SerialDevice: the device the Windows library's port (PortName, COM1
  // by default) reaches, e.g. /dev/ttyUSB0; empty: as Wine maps it.
  std::string SerialDevice;
  std::string PortName = "COM1";

  bool WindowsLibrary() const;
};

// A name ending in ".dll", in any case.
bool IsWindowsLibraryName(const std::string& name);

constexpr int kEncoderTimeoutDefault = 5;

// An EncoderTimeoutSeconds outside the bounds of the options table
// (base/OptionCheck: 1 to 60 seconds) gives the default, as start-up warns.
// programDir ("/"-ended) completes a relative EncoderLibrary.
TEncoderHostOptions ReadEncoderHostOptions(const std::string& optionFile,
                                           const std::string& programDir);
