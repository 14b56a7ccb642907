// A connection that keeps what a handler writes to it, for driving request
// handlers without a network.
#pragma once

#include <string>

#include "net/Connection.h"

class TFakeConnection : public TConnection {
 public:
  std::string Bytes;
  int Writes = 0;
  bool Stopping = false;  // the listener has begun to stop
  void WriteBytes(const std::string& bytes) override {
    Bytes += bytes;
    ++Writes;
  }
  bool ServerStopping() const override { return Stopping; }
};
