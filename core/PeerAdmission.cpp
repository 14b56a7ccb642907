/*
 * Turns the AllowedPeers text into a start-up log line, or into an error; the interface kind
 * matters only when everyone would be admitted.
 */
#include "core/PeerAdmission.h"

#include "core/Errors.h"
#include "core/InterfaceKind.h"
#include "core/PeerAllowList.h"

std::string AdmissionLine(int kind, const std::string& allowedPeers) {
  // Parsed before the kind is looked at, so malformed text throws for every kind.
  if (!TPeerAllowList::Parse(allowedPeers).AllowsEveryone())
    return "AllowedPeers：只接受 " + allowedPeers;
  if (kind == kPoliceInterface)
    throw EConfigError(
        "AllowedPeers is not set: the police build serves the current "
        "guest's personal data and starts only when [SysOption] AllowedPeers "
        "in Option.ini names the addresses that may ask for it (README, "
        "section Security)");
  return "AllowedPeers 未设置：接受任何地址的连接，在设置之前任何主机都能发卡";
}
