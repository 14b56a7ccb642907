// The police request handler: every connection is answered with the police
// provider's current guest as a PoliceResponse document. The request's
// content only goes to the log.
#pragma once

#include <string>

#include "net/MessageHandler.h"

class TPoliceMessageHandler : public TMessageHandler {
 public:
  explicit TPoliceMessageHandler(TInfoMemo* memo) : InfoMemo(memo) {}

  // Connection thread. Replies "<PoliceResponse>" + the guest text +
  // "</PoliceResponse>", or "<PoliceResponse></PoliceResponse>" when there
  // is no guest or no provider. A provider that throws, or a guest whose
  // GenderID is not an integer, gets no reply; the failure is logged.
  void HandleMessage(TConnection& connection,
                     const std::string& message) override;

 private:
  [[maybe_unused]] TInfoMemo* InfoMemo;  // kept for the contract; never touched here
};

// The reply document for a guest text (empty: no guest).
std::string PoliceResponseXml(const std::string& guestXml);
