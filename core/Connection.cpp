#include "core/Connection.h"

#include <algorithm>

#include "core/Utf8.h"

void SendReply(TConnection& connection, const std::string& document) {
  // One write for document and terminator, so the peer never sees a reply
  // without its NUL when the connection breaks between two writes.
  std::string bytes = EncodeReplyText(document);
  // The peer reads up to the first NUL: one inside a value (a provider's
  // text may hold one) would cut the reply short. Written as "?", like an
  // ill-formed byte.
  std::replace(bytes.begin(), bytes.end(), '\0', '?');
  bytes.push_back('\0');
  connection.WriteBytes(bytes);
}
