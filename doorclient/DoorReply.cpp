/*
 * Picks three elements out of a reply by searching for their literal tags; a missing one leaves
 * its field empty or, for CardNo, 0.
 */
#include "doorclient/DoorReply.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The text between <name> and </name>, empty when either is missing.
std::string ElementText(const std::string& reply, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  size_t from = reply.find(open);
  if (from == std::string::npos) return "";
  from += open.size();
  size_t to = reply.find(close, from);
  return to == std::string::npos ? "" : reply.substr(from, to - from);
}

}  // namespace

TDoorReply ParseDoorReply(const std::string& reply) {
  TDoorReply parsed;
  parsed.ResultCode = ElementText(reply, "ResultCode");
  parsed.ResultMessage = ElementText(reply, "ResultMessage");
  const std::string cardNo = ElementText(reply, "CardNo");
  if (!cardNo.empty()) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(cardNo.c_str(), &end, 10);
    // Both checks matter: "12a" stops at the 'a', and a number beyond long long sets errno to
    // ERANGE; either way CardNo stays 0.
    if (*end == '\0' && errno == 0) parsed.CardNo = value;
  }
  return parsed;
}
