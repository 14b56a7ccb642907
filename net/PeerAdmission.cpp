/*
 * Sorts the AllowedPeers text from narrowest to widest: loopback only, a named list, then
 * everyone. Only the last case depends on kind, and malformed text has thrown in Parse before any
 * of them.
 */
#include "net/PeerAdmission.h"

#include "base/Errors.h"
#include "base/InterfaceKind.h"
#include "net/PeerAllowList.h"

TAdmission AdmissionOf(int kind, const std::string& allowedPeers) {
  const TPeerAllowList list = TPeerAllowList::Parse(allowedPeers);
  if (list.AllowsOnlyThisMachine())
    return {"AllowedPeers 只列出本机（" + allowedPeers +
                "）：其他主机的连接都被拒绝；PMS 在另一台主机上时，把它的地址"
                "加入 Option.ini [SysOption] AllowedPeers",
            true};
  if (!list.AllowsEveryone())
    return {"AllowedPeers：只接受 " + allowedPeers, false};
  if (kind == kPoliceInterface)
    throw EConfigError(
        "AllowedPeers is not set: the police build serves the current "
        "guest's personal data and starts only when [SysOption] AllowedPeers "
        "in Option.ini names the addresses that may ask for it (operator's "
        "guide, section Security)");
  return {"AllowedPeers 未设置：接受任何地址的连接，在设置之前任何主机都能发卡",
          true};
}
