// Everything a door lock request reaches, set up once per fuzz program in a
// scratch folder: the log, the system options, a Client.db made by
// make-client-db from the schema (emptied again before each input), the real IC driver on the in-memory
// encoder, the door lock handler registered for its interface kind, and a
// clock that stands still so that a run can be repeated exactly.
//
// It points the process-wide objects at its own and puts them back when it
// goes. Single-threaded: one input at a time, as libFuzzer runs them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/SysOption.h"
#include "doorlock/IcDoorlock.h"
#include "tests/support/TempDir.h"

class TSqliteRecordStore;
class TLogFile;
struct sqlite3;

// The outcome of one connection.
struct TServed {
  std::string Reply;  // every byte written to the connection
  int Writes = 0;
  bool Threw = false;  // the connection ended with an error (no reply due)
};

class TDoorlockScene {
 public:
  TDoorlockScene();
  ~TDoorlockScene();
  TDoorlockScene(const TDoorlockScene&) = delete;
  TDoorlockScene& operator=(const TDoorlockScene&) = delete;

  // Before each input: an empty log, a blank card, an encoder that
  // succeeds, and, when withStore, empty Client.db tables.
  void Reset(bool withStore);

  // The system options the handler reads; their file is OptionsFile().
  TSysOption& Options() { return *FOptions; }
  std::string OptionsFile() const { return FDir.File("Option.ini"); }

  // One connection of the interface kind whose peer sent these bytes and
  // closed: the listener's framing entry, the handler, the reply.
  TServed Serve(int kind, const std::string& sentBytes);

  // The log's bytes, and every text value of both Client.db tables.
  std::string LogText() const;
  std::vector<std::string> StoreTexts() const;

  // Checks what every connection must leave behind, whatever it was sent:
  // a reply, when there is one, is one write ending in its only NUL, made
  // of well-formed UTF-8; a card written holds 29 digits; the log and the
  // store hold well-formed UTF-8.
  void CheckAfterServe(const TServed& served) const;

 private:
  TTempDir FDir;
  std::unique_ptr<TLogFile> FLog;
  std::unique_ptr<TSysOption> FOptions;
  std::unique_ptr<TSqliteRecordStore> FStore;
  sqlite3* FInspector = nullptr;  // our own connection: empties and reads
  TIcDoorlock FDriver;
};
