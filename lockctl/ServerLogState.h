// What the door lock server's daily logs say about its latest run, read
// back for `lockctl status`: its start-up summary (the encoder library, the
// encoder's port, the store), what the store said since (away, spooled,
// back), its stop line, and the last card issued. Only the server listening
// on the given port counts: a police or member build may log to the same
// folder.
//
// Free functions on values; any thread. Every read is bounded: the newest
// kMaxLogFiles files named yyyymmdd.LOG, the last kMaxBytesPerFile of
// each, kMaxLogBytes in all.
#pragma once

#include <cstddef>
#include <string>

constexpr int kMaxLogFiles = 62;
constexpr std::size_t kMaxBytesPerFile = 8u << 20;
constexpr std::size_t kMaxLogBytes = 32u << 20;

enum class TStoreState { Unknown, Usable, Away };

struct TServerLogState {
  // Nothing below is known unless a start-up summary was found.
  bool Started = false;
  std::string StartedAt;  // "2026-12-15 22:50:01", the log's time stamp
  std::string Version;    // "lockbridged 1.0.0, TaviroQuenta门锁接口"
  std::string EncoderLibrary;  // the summary's path, without the remark
  bool Simulated = false;      // the stand-in encoder library
  std::string EncoderPort;     // "encoder port COM1: opened"
  bool EncoderPortOpened = true;
  std::string Store;  // the summary's store line, or the store's latest word
  TStoreState StoreState = TStoreState::Unknown;
  long SpoolDepth = 0;  // writes waiting in the spool, as last logged
  std::string MetricsAddress;  // "127.0.0.1:9808"; empty: not served
  // The run's stop line ("stopped by SIGTERM, ..."), when it has stopped.
  std::string Stopped;
  std::string StoppedAt;
  // The last card issued, in this run or one before it (within the bounds).
  std::string LastCardAt;
  std::string LastCardNo;
  std::string LastCardRoom;  // the room code of its request
};

// The state for the server on port (its summary says "PMS port <port>
// (DoorlockPortNo)"). error tells why the folder or a log could not be read,
// and is empty otherwise (no log at all is no error: nothing is known).
TServerLogState ReadServerLogState(const std::string& logDir, int port,
                                   std::string& error);
