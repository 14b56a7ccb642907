// The door lock request handler: IssueCard, ReadCard and EraseCard requests
// of the PMS, carried out on Doorlock and answered with a DoorResponse.
#pragma once

#include <cstdint>

#include "net/MessageHandler.h"
#include "doorlock/BaseDoorlock.h"

namespace pugi {
class xml_node;
}

namespace doorlock {
class TResponse;
}

class TDoorlockMessageHandler : public TMessageHandler {
 public:
  explicit TDoorlockMessageHandler(TInfoMemo* memo) : InfoMemo(memo) {}

  // Holds DoorlockOperationLock for the whole request. Once the listener
  // has begun to stop, a request that gets the lock only then is logged and
  // dropped without a reply, before the driver or the store is touched.
  void HandleMessage(TConnection& connection, const std::string& message)
      override EXCLUDES(DoorlockOperationLock);

  // Each runs under the lock HandleMessage holds.
  bool DoIssueCard(const pugi::xml_node& root, int64_t& cardNo)
      REQUIRES(DoorlockOperationLock);
  bool DoReadCard(int64_t& cardNo) REQUIRES(DoorlockOperationLock);
  bool DoEraseCard() REQUIRES(DoorlockOperationLock);
  void SendResponse(TConnection& connection, const doorlock::TResponse& response);

 private:
  [[maybe_unused]] TInfoMemo* InfoMemo;  // kept for the contract; never touched here
};

// A number gives true when it is not 0 ("1", "-1", "1.5", "2e3", " 1");
// otherwise "true" in any letter case gives true. "0", "0.0", "false",
// "yes", "" and " true" give false.
bool ParseCopyFlag(const std::string& text);
