/*
 * Carries the SysOption settings into a TTcpServer and tells memo and log of its start and stop.
 * StartListener hands over port, peer filter and limits before Start, so each start uses the
 * options as they stand then. The filter keeps its own parsed copy of the peer list, so a later
 * change to AllowedPeers counts only from the next StartListener.
 */
#include "net/ListenerControl.h"

#include <algorithm>
#include <memory>

#include "base/Errors.h"
#include "base/InterfaceKind.h"
#include "base/LogFile.h"
#include "net/PeerAllowList.h"
#include "net/RefusalLogLimit.h"
#include "net/ServerExecute.h"
#include "base/SysOption.h"

TListenerControl::TListenerControl(TInfoMemo* memo, TTcpServerTimings timings)
    : FMemo(memo),
      FServer(std::make_unique<TTcpServer>(
          [memo](TPeerConnection& connection) {
            TCPServerExecute(connection, memo);
          },
          timings)) {}

void TListenerControl::StartListener() {
  const int kind = InterfaceKind.load();
  FServer->SetPort(ListenerPortFor(*SysOption, kind));
  // Added before activation, so the memo shows it also when the port is taken.
  Say(ListenerStartedLine(kind));
  // Cleared before PeerFilterFor, whose EConfigError passes by the catch below: a line from an
  // earlier attempt must not outlast it.
  FStartFailure.clear();
  FServer->SetPeerFilter(PeerFilterFor(SysOption->AllowedPeers));
  TTcpServerLimits limits;
  // A day at most, so that the milliseconds fit.
  limits.RequestTimeoutMs =
      std::min(SysOption->RequestTimeoutSeconds, 24 * 3600) * 1000;
  limits.MaxConnectionsPerPeer = SysOption->MaxConnectionsPerPeer;
  limits.MaxConnections = SysOption->MaxConnections;
  FServer->SetLimits(limits);
  try {
    FServer->Start();
  } catch (const ESocketError& error) {
    FStartFailure = "PMS port " + std::to_string(ListenerPortFor(*SysOption, kind)) +
                    " ([SysOption] " + ListenerPortKeyFor(kind) +
                    ") could not be opened";
    WriteLog(error.what());
    WriteLog(FStartFailure);
    throw;
  }
}

void TListenerControl::Say(const std::string& line) {
  // Without a memo the line goes to the log alone.
  if (FMemo) FMemo->AddLine(line);
  WriteLog(line);
}

TTcpServer::TPeerFilter PeerFilterFor(const std::string& allowedPeers) {
  const TPeerAllowList allowed = TPeerAllowList::Parse(allowedPeers);
  if (allowed.AllowsEveryone()) return nullptr;
  // Shared because copying a std::function copies its lambda: every copy of the filter then uses
  // one limiter, and the limit per address holds across them.
  auto limit = std::make_shared<TRefusalLogLimit>();
  return [allowed, limit](const sockaddr* peer, socklen_t length) {
    if (allowed.Allows(peer, length)) return true;
    const std::string address = PeerAddressText(peer, length);
    if (limit->ShouldLog(address, TRefusalLogLimit::TClock::now()))
      WriteLog("拒绝来自 " + address + " 的连接：不在 AllowedPeers 内");
    return false;
  };
}

void TListenerControl::StopListener() {
  FServer->Stop();
  Say(ListenerStoppedLine());
}
