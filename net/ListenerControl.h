// Starting and stopping the listener of the interface kind, with the memo
// lines that go with it. The main window and the headless runner share it.
#pragma once

#include <memory>
#include <string>

#include "net/MessageHandler.h"
#include "net/TcpServer.h"

class TListenerControl {
 public:
  // memo receives the start and stop lines, which also go to the log;
  // handlers get it untouched.
  explicit TListenerControl(TInfoMemo* memo, TTcpServerTimings timings = {});

  // Sets the port from SysOption by InterfaceKind, adds the start line, then
  // activates the listener, admitting only the peers of SysOption's
  // AllowedPeers, within its connection caps and request deadline. Throws
  // ESocketError when it cannot start, EConfigError when AllowedPeers is
  // malformed; the start line is in the memo all the same. A listener that
  // cannot start logs the error and StartFailureLine.
  void StartListener();
  // Deactivates the listener (a no-op when it never started), then adds the
  // stop line. Throws ESocketError "Terminate Thread Timeout" instead of
  // adding it when connections are still busy after the wait.
  void StopListener();

  TTcpServer& Server() { return *FServer; }

  // After StartListener threw ESocketError: "PMS port 8886 ([SysOption]
  // DoorlockPortNo) could not be opened", the port and the key that set it,
  // which the error's own text (an error box's, kept as it is) does not
  // name. Empty otherwise.
  const std::string& StartFailureLine() const { return FStartFailure; }

 private:
  // The memo's line, and the log's.
  void Say(const std::string& line);

  TInfoMemo* FMemo;
  std::unique_ptr<TTcpServer> FServer;
  std::string FStartFailure;
};

// The listener's filter for the AllowedPeers text: none when it allows
// everyone, else one that refuses the others, logging each refused address
// at most once a minute. Throws EConfigError when malformed.
TTcpServer::TPeerFilter PeerFilterFor(const std::string& allowedPeers);
