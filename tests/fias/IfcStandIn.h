// The PMS side of a FIAS link for the tests: a TCP server on 127.0.0.1
// that the gateway connects to, sending scripted records and collecting
// the records it gets back. Like the real interface program it serves one
// client; a new connection replaces the old one.
// Thread contract: one reading thread of its own; the test thread sends
// and takes records. Every wait is bounded.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fias/FiasRecord.h"

class TIfcStandIn {
 public:
  TIfcStandIn();
  ~TIfcStandIn();
  TIfcStandIn(const TIfcStandIn&) = delete;
  TIfcStandIn& operator=(const TIfcStandIn&) = delete;

  int Port() const { return FPort; }
  // Connections accepted so far.
  int Connections();
  // Waits until at least count connections were accepted.
  bool WaitForConnections(int count, int seconds = 20);

  // One record framed (STX body ETX), or bytes exactly as given.
  void Send(const std::string& body) { SendRaw(FrameFiasRecord(body)); }
  void SendRaw(const std::string& bytes);
  // Closes the current connection, as a PMS restart does.
  void Drop();

  // Takes the first record received with this record id (earlier records
  // of other ids stay); nothing after seconds. doubleByte: how to parse.
  std::optional<TFiasRecord> Next(const std::string& id, int seconds = 25,
                                  bool doubleByte = false);
  // LS, then LD (IF DL), the LR records and LA from the gateway; LA back.
  ::testing::AssertionResult StartLink();
  // Every record body received so far, in order (also those taken).
  std::vector<std::string> Received();

 private:
  void Serve();

  int FListenFd = -1;
  int FPort = 0;
  int FWake[2] = {-1, -1};
  std::mutex FLock;  // guards everything below
  std::condition_variable FArrived;
  int FConnFd = -1;
  int FConnections = 0;
  std::deque<std::string> FPending;  // not yet taken
  std::vector<std::string> FAll;
  std::thread FThread;  // joined by the destructor
};
