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
};

constexpr int kEncoderTimeoutDefault = 5;
constexpr int kEncoderTimeoutLongest = 60;

// A value outside 1 to 60 seconds gives the default.
TEncoderHostOptions ReadEncoderHostOptions(const std::string& optionFile);
