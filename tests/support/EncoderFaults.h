// The faults of a vendor library that every encoder host must survive,
// one table for the Linux host (EncoderHost_test.cpp) and the Windows
// hosts under Wine (tests/wine): the request meeting the fault is answered
// 500 (or, for an erase before a write, 200 by the write on a new host),
// the log names the library and the call, and the next request is served.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct TEncoderFault {
  const char* Name;
  const char* Op;     // encoder-sim's name of the call hit
  const char* Fault;  // encoder-sim's fault: hang or crash
  bool Read;          // a ReadCard request, else IssueCard
  const char* Call;   // the library's function, as the log names it
  // An IssueCard whose erase failed still writes the card, on the new host.
  bool Answered200 = false;
};

const std::vector<TEncoderFault>& EncoderFaults();

// For GoogleTest's listing of the cases: the fault's name, not its bytes.
inline void PrintTo(const TEncoderFault& fault, std::ostream* out) { *out << fault.Name; }

// What the log says of fault with library (the path the host loaded) and
// the deadline; crashEnding is how the host ended after a crash ("stopped
// by signal 11" for the Linux host, "exited with status 3" for the Windows
// host, which ends itself).
std::string EncoderFaultLogLine(const TEncoderFault& fault, const std::string& library,
                                int deadlineSeconds, const std::string& crashEnding);
