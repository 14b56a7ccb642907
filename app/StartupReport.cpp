/*
 * Gathers what a starting server knows about itself into a list of lines, then sends each line to
 * standard error and to the log. The process-wide objects must be up first: the options are used
 * without a check, while a null store or log file just leaves its line out. The encoder's facts
 * come in from the caller, and a server without one passes nothing. The line written at a stop
 * takes the same path, so it has the same form.
 */
#include "app/StartupReport.h"

#include <iostream>
#include <vector>

#include "base/InterfaceKind.h"
#include "base/LogFile.h"
#include "base/ProgramInfo.h"
#include "base/SysOption.h"
#include "encoder/IcDll.h"
#include "store/DoorlockRecordManager.h"

namespace {

// "PMS port 8886 (DoorlockPortNo)", in the summary and the stop's line.
std::string PortText(int kind) {
  return "PMS port " + std::to_string(ListenerPortFor(*SysOption, kind)) +
         " (" + ListenerPortKeyFor(kind) + ")";
}

void Say(const std::string& program, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::cerr << program << ": " << line << "\n";
    // Logged without the program's name in front, so that the entry starts with the words that
    // lockctl status looks for.
    WriteLog(line);
  }
  std::cerr << std::flush;
}

}  // namespace

void ReportStartup(const std::string& program, int kind,
                   const std::optional<TEncoderStartup>& encoder) {
  std::vector<std::string> lines;
  lines.push_back(VersionLine(program) + ", " + InterfaceTitle(kind));
  lines.push_back(PortText(kind));
  if (encoder) {
    lines.push_back("encoder library: " + IcDllOrigin.Path +
                    (IcDllOrigin.Simulated
                         ? " (SIMULATED ENCODER: the stand-in, no real cards "
                           "are written)"
                         : ""));
    lines.push_back("encoder host: " + encoder->Host);
    lines.push_back("encoder port " + encoder->PortName +
                    (encoder->PortOpened
                         ? ": opened"
                         : ": COULD NOT BE OPENED; card requests fail until "
                           "the next start"));
  }
  if (DoorlockRecordManager)
    lines.push_back("store: " + DoorlockRecordManager->StartupState());
  if (LogFile) {
    const std::string logName = LogFile->FileName();
    // An empty answer means the log can be written; otherwise it is the reason, which standard
    // error still shows when the log cannot take it.
    const std::string problem = LogFile->WhyNotWritable();
    lines.push_back("log: " + logName +
                    (SysOption->LogFilePerDay ? " (a file per day)" : "") +
                    (problem.empty() ? ": writable"
                                     : ": NOT WRITABLE, " + problem +
                                           "; nothing is logged"));
  }
  // The address as written: the endpoint refused to start on any other.
  lines.push_back(SysOption->MetricsAddress.empty()
                      ? "metrics: not served ([SysOption] MetricsAddress is "
                        "empty)"
                      : "metrics: http://" + SysOption->MetricsAddress +
                            "/metrics");
  Say(program, lines);
}

void ReportStop(const std::string& program, int kind, const std::string& cause) {
  Say(program, {"stopped by " + cause + ", " + PortText(kind)});
}

