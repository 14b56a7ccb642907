// The few lines a server says about itself once it is up, on standard error
// (a service's journal) and in the log: what it runs, where it listens, which
// encoder library (and, plainly, when it is the simulated stand-in), whether
// the encoder's port opened, the store and whether it can be used, and the
// log file and whether it can be written. What is wrong is said here; the
// server still runs as designed.
//
// Main thread, at start-up, after the process-wide objects are up.
#pragma once

#include <optional>
#include <string>

struct TEncoderStartup {
  std::string PortName;  // e.g. "COM1"
  bool PortOpened = false;
  std::string Host;  // what runs the library (TEncoderHosting::Description)
};

// encoder: nothing for the builds that drive no encoder (police, member).
void ReportStartup(const std::string& program, int kind,
                   const std::optional<TEncoderStartup>& encoder);
