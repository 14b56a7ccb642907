#include "core/Connection.h"

#include "core/Utf8.h"

void SendReply(TConnection& connection, const std::string& document) {
  // One write for document and terminator, so the peer never sees a reply
  // without its NUL when the connection breaks between two writes.
  std::string bytes = EncodeReplyText(document);
  bytes.push_back('\0');
  connection.WriteBytes(bytes);
}
