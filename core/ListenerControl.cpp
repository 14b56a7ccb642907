/*
 * Starts and stops the TCP server on the port set for the current interface kind, noting both in
 * the memo if there is one.
 */
#include "core/ListenerControl.h"

#include "core/InterfaceKind.h"
#include "core/ServerExecute.h"
#include "core/SysOption.h"

TListenerControl::TListenerControl(TInfoMemo* memo, TTcpServerTimings timings)
    : FMemo(memo),
      FServer(std::make_unique<TTcpServer>(
          [memo](TPeerConnection& connection) {
            TCPServerExecute(connection, memo);
          },
          timings)) {}

void TListenerControl::StartListener() {
  // Read once, so the port and the memo line agree even if InterfaceKind changes meanwhile.
  const int kind = InterfaceKind.load();
  FServer->SetPort(ListenerPortFor(*SysOption, kind));
  // Added before activation, so the memo shows it also when the port is taken.
  if (FMemo) FMemo->AddLine(ListenerStartedLine(kind));
  FServer->Start();
}

void TListenerControl::StopListener() {
  FServer->Stop();
  if (FMemo) FMemo->AddLine(ListenerStoppedLine());
}
