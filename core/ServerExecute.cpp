#include "core/ServerExecute.h"

#include <string>

#include "core/InterfaceKind.h"
#include "core/MessageHandler.h"
#include "core/TcpServer.h"
#include "core/Utf8.h"

void TCPServerExecute(TPeerConnection& connection, TInfoMemo* memo) {
  // The handler exists before the request is read and is freed on return
  // (or unwinding), before the listener closes the connection.
  std::unique_ptr<TMessageHandler> handler =
      CreateHandlerFor(InterfaceKind.load(), memo);
  if (!handler) return;
  const std::string bytes = connection.ReadUntilNul(kMaxRequestBytes);
  handler->HandleMessage(connection, DecodeRequestText(bytes));
}
