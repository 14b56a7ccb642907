/*
 * Holds the table of fault cases and builds, from one case, the log line a test expects to find.
 */
#include "tests/support/EncoderFaults.h"

const std::vector<TEncoderFault>& EncoderFaults() {
  static const std::vector<TEncoderFault> faults = {
      {"HangingWrite", "issue", "hang", false, "IssueCard"},
      {"CrashingRead", "read", "crash", true, "ReadCard"},
      {"HangingRead", "read", "hang", true, "ReadCard"},
      {"HangingErase", "cancel", "hang", false, "CancelCard", true},
      {"CrashingErase", "cancel", "crash", false, "CancelCard", true},
  };
  return faults;
}

std::string EncoderFaultLogLine(const TEncoderFault& fault, const std::string& library,
                                int deadlineSeconds, const std::string& crashEnding) {
  // The std::string makes == compare text, not pointers. HangingRead with library x.so and a
  // deadline of 5 gives "encoder host: ReadCard of x.so timed out after 5 s; starting a new host".
  const std::string what =
      std::string(fault.Fault) == "hang"
          ? "timed out after " + std::to_string(deadlineSeconds) + " s"
          : "failed: the host " + crashEnding;
  return "encoder host: " + std::string(fault.Call) + " of " + library + " " + what +
         "; starting a new host";
}
