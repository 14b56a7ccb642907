// The door lock interface's reply document as a PMS reads it: result code,
// result message and card number. The reply is one line of fixed elements
// without escaping, so it is read by its tags rather than as XML.
// Thread contract: plain values, no shared state.
#pragma once

#include <cstdint>
#include <string>

struct TDoorReply {
  std::string ResultCode;     // "200" done, "500" failed; empty when absent
  std::string ResultMessage;  // the server's text for the outcome
  int64_t CardNo = 0;         // 0 when absent or not a number
  bool Succeeded() const { return ResultCode == "200"; }
};

TDoorReply ParseDoorReply(const std::string& reply);
