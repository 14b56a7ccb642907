// The member card request handler: WriteMemberCard and ReadMemberCard
// requests of the PMS, carried out on the member card device and answered
// with the member DoorResponse.
#pragma once

#include <string>

#include "net/MessageHandler.h"

class TMemberMessageHandler : public TMessageHandler {
 public:
  explicit TMemberMessageHandler(TInfoMemo* memo) : InfoMemo(memo) {}

  // Connection thread. A malformed request (not XML, no root, a missing
  // position, a read flag that is not an integer) throws before the device
  // is called, and gets no reply. A device that fails or throws (logged) is
  // answered with 500; any other type gets no reply.
  void HandleMessage(TConnection& connection,
                     const std::string& message) override;

 private:
  [[maybe_unused]] TInfoMemo* InfoMemo;  // kept for the contract; never touched here
};

// The card number as the reply carries it: only the ASCII digits and
// letters of the device's text, in their order ("12-AB 3" gives "12AB3").
std::string FilterCardNo(const std::string& cardNo);
