#include "member/Response.h"

#include "base/Text.h"

namespace member {

std::string TResponse::ToXml() const {
  // Password last, as the PMS has always read it.
  return "<DoorResponse>" + XmlTextElement("RequestID", RequestID) +
         XmlTextElement("ResultCode", ResultCode) +
         XmlTextElement("ResultMessage", ResultMessage) +
         XmlTextElement("CardNo", CardNo) +
         XmlTextElement("ExpireDate", ExpireDate) +
         XmlTextElement("GuestName", GuestName) +
         XmlTextElement("Score", Score) +
         XmlTextElement("Password", Password) + "</DoorResponse>";
}

}  // namespace member
