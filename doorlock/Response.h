// The door lock reply record and its document.
#pragma once

#include <cstdint>
#include <string>

class TResponse {
 public:
  std::string RequestID;  // never set: every reply has an empty RequestID
  std::string ResultCode;
  std::string ResultMessage;
  int64_t CardNo = 0;

  // "<DoorResponse><RequestID>…</RequestID><ResultCode>…</ResultCode>
  // <ResultMessage>…</ResultMessage><CardNo>…</CardNo></DoorResponse>" on
  // one line, values unescaped.
  std::string ToXml() const;
};
