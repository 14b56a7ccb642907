#include "net/Connection.h"

#include <algorithm>

#include "base/Utf8.h"

namespace {

bool IsForbiddenInXml(char c) {
  return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' &&
         c != '\r';
}

}  // namespace

void SendReply(TConnection& connection, const std::string& document) {
  // One write for document and terminator, so the peer never sees a reply
  // without its NUL when the connection breaks between two writes.
  std::string bytes = EncodeReplyText(document);
  // The peer reads up to the first NUL: one inside a value (a provider's
  // text may hold one) would cut the reply short. The other control
  // characters (a card number sent as "&#27;") are not XML 1.0 either, and
  // no PMS parser need accept them. Each is written as "?", like an
  // ill-formed byte; TAB, LF and CR are XML's own.
  std::replace_if(bytes.begin(), bytes.end(), IsForbiddenInXml, '?');
  bytes.push_back('\0');
  connection.WriteBytes(bytes);
}
