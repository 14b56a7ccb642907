#include "net/ServerExecute.h"

#include <string>

#include "base/InterfaceKind.h"
#include "net/MessageHandler.h"
#include "net/TcpServer.h"
#include "base/Utf8.h"

void TCPServerExecute(TPeerConnection& connection, TInfoMemo* memo) {
  // The handler exists before the request is read and is freed on return
  // (or unwinding), before the listener closes the connection.
  std::unique_ptr<TMessageHandler> handler =
      CreateHandlerFor(InterfaceKind.load(), memo);
  if (!handler) return;
  const std::string bytes = connection.ReadUntilNul(kMaxRequestBytes);
  handler->HandleMessage(connection, DecodeRequestText(bytes));
}
