// The member card reply record and its document. The door lock interface
// has a reply record of the same name; the namespaces keep them apart.
#pragma once

#include <string>

namespace member {

// One per request, made and used by that request's handler on its thread.
class TResponse {
 public:
  std::string RequestID;  // never set: every reply has an empty RequestID
  std::string ResultCode;
  std::string ResultMessage;
  std::string CardNo;
  std::string Password;
  std::string ExpireDate;
  std::string GuestName;
  std::string Score;

  // "<DoorResponse><RequestID>…</RequestID><ResultCode>…</ResultCode>
  // <ResultMessage>…</ResultMessage><CardNo>…</CardNo>
  // <ExpireDate>…</ExpireDate><GuestName>…</GuestName><Score>…</Score>
  // <Password>…</Password></DoorResponse>" on one line, Password last.
  // Values have "&", "<" and ">" escaped: a card's texts cannot add
  // elements to a reply the PMS trusts.
  std::string ToXml() const;
};

}  // namespace member
