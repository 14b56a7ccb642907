// The door lock reply record and its document. The member card interface
// has a reply record of the same name; the namespaces keep them apart.
#pragma once

#include <cstdint>
#include <string>

namespace doorlock {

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

}  // namespace doorlock
