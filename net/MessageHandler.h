// The handler contract: one handler object per connection, of the class for
// the interface kind, entered once with the decoded request.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/Connection.h"

// The main window's memo as handlers receive it. Handlers run on connection
// threads and must never touch it; it is passed only to keep the contract.
class TInfoMemo {
 public:
  virtual ~TInfoMemo() = default;
  virtual void AddLine(const std::string& line) = 0;
};

class TMessageHandler {
 public:
  virtual ~TMessageHandler() = default;
  // Does all the work of one request, the reply included. May throw: the
  // connection is then closed without a reply unless one was written.
  virtual void HandleMessage(TConnection& connection,
                             const std::string& message) = 0;
};

using THandlerFactory =
    std::function<std::unique_ptr<TMessageHandler>(TInfoMemo* memo)>;

// Handler classes register for their kind before the listener starts
// (the program entry does it); a kind without a class gets no handler.
void RegisterHandlerClass(int kind, THandlerFactory factory);
std::unique_ptr<TMessageHandler> CreateHandlerFor(int kind, TInfoMemo* memo);
