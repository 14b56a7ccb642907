// The few lines a server says about itself once it is up, on standard error
// (a service's journal) and in the log: what it runs, where it listens, which
// encoder library (and, plainly, when it is the simulated stand-in), whether
// the encoder's port opened, the store and whether it can be used, the log
// file and whether it can be written, and where the metrics page is. What
// is wrong is said here; the server still runs as designed. And the one line
// it says when it stops, beside them. lockctl status reads these lines back
// from the log: their beginnings ("PMS port ", "encoder library: ",
// "store: ", "stopped by ") are what it looks for.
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

// "stopped by SIGTERM, PMS port 8886 (DoorlockPortNo)": why serving ended
// (the face's StopCause), to standard error and the log; the log's time
// stamp says when. Before the log is released.
void ReportStop(const std::string& program, int kind, const std::string& cause);
