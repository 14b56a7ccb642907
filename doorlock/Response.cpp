#include "doorlock/Response.h"

// Plain concatenation: the PMS expects exactly these bytes, with the values
// as they stand.
namespace doorlock {

std::string TResponse::ToXml() const {
  return "<DoorResponse><RequestID>" + RequestID + "</RequestID>" +
         "<ResultCode>" + ResultCode + "</ResultCode>" + "<ResultMessage>" +
         ResultMessage + "</ResultMessage>" + "<CardNo>" +
         std::to_string(CardNo) + "</CardNo>" + "</DoorResponse>";
}

}  // namespace doorlock
