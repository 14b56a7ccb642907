// The encoder library's six calls, named as the library names them: what
// the host's messages carry and what the monitoring counts by.
//
// Plain values and a function of them; any thread.
#pragma once

#include <cstdint>

// The numbers are the call's byte in the host's messages.
enum class TEncoderCall : uint8_t {
  OpenPort = 1,
  ClosePort = 2,
  Beep = 3,
  IssueCard = 4,
  ReadCard = 5,
  CancelCard = 6,
};

// The library's function name for a call ("OpenPort", "_beep", ...).
const char* EncoderCallName(TEncoderCall call);
