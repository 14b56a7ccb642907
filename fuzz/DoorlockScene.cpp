/*
 * Runs requests through the listener's framing entry, the door lock handler and the IC driver,
 * then checks what they leave behind. The constructor points process-wide objects at ones the
 * scene owns; after that a served input goes through Reset, Serve and CheckAfterServe in that
 * order. Client.db is open twice: FStore is the server's connection, while FInspector empties and
 * reads the tables from outside. An exception out of the framing entry is an accepted outcome and
 * only sets a flag, whereas a broken rule aborts through FuzzFailure.
 */
#include "fuzz/DoorlockScene.h"

#include <sqlite3.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/DateTime.h"
#include "base/InterfaceKind.h"
#include "base/LogFile.h"
#include "net/MessageHandler.h"
#include "net/ServerExecute.h"
#include "base/Utf8.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "store/SqliteRecordStore.h"
#include "fuzz/BufferPeer.h"
#include "fuzz/FuzzEntry.h"
#include "fuzz/InMemoryEncoder.h"
#include "tests/support/ChildProcess.h"

namespace {

// A fixed moment, so that the same input always gives the same card, the
// same store rows and the same log.
TDateTime StillClock() {
  TDateTimeParts noon;
  noon.Year = 2026, noon.Month = 12, noon.Day = 15, noon.Hour = 12;
  static const TDateTime moment = EncodeDateTime(noon);
  return moment;
}

bool IsWellFormedUtf8(const std::string& text) {
  // EncodeReplyText mends malformed text, so text it returns unchanged was well-formed already.
  return EncodeReplyText(text) == text;
}

}  // namespace

TDoorlockScene::TDoorlockScene() {
  const std::string db = FDir.File("Client.db");
  const TProgramRun made = RunProgram(
      std::string(LOCKBRIDGE_BUILD_DIR) + "/tools/make-client-db",
      {std::string(LOCKBRIDGE_SOURCE_DIR) + "/store/Client.sql", db});
  if (made.ExitCode != 0)
    throw std::runtime_error("make-client-db failed: " + made.Err);
  FStore = std::make_unique<TSqliteRecordStore>();
  FStore->DatabasePath = db;
  FStore->Open();
  if (!FStore->Connected()) throw std::runtime_error("Client.db did not open");
  DoorlockRecordManager = FStore.get();
  // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
  if (sqlite3_open_v2(db.c_str(), &FInspector, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK)
    throw std::runtime_error("Client.db did not open a second time");
  // Its writes only empty the tables between inputs: no need to wait for
  // the disk.
  sqlite3_exec(FInspector, "PRAGMA synchronous=OFF", nullptr, nullptr,
               nullptr);

  SetClockForTesting(StillClock);
  FLog = std::make_unique<TLogFile>(FDir.File("fuzz.LOG"));
  LogFile = FLog.get();
  FOptions = std::make_unique<TSysOption>(OptionsFile());
  SysOption = FOptions.get();
  TInMemoryEncoder::Install();
  Doorlock = &FDriver;
  RegisterHandlerClass(kDoorlockInterface, [](TInfoMemo* memo) {
    return std::make_unique<TDoorlockMessageHandler>(memo);
  });
  Reset(true);
}

// This body runs before the members are destroyed, so the globals are cleared while their targets
// still exist. FDir is declared first and therefore goes last, after the log and the store whose
// files lie in it.
TDoorlockScene::~TDoorlockScene() {
  sqlite3_close_v2(FInspector);
  Doorlock = nullptr;
  DoorlockRecordManager = nullptr;
  SysOption = nullptr;
  LogFile = nullptr;
  SetClockForTesting(nullptr);
}

// With withStore false the rows of earlier inputs stay in the tables, and CheckAfterServe still
// reads them.
void TDoorlockScene::Reset(bool withStore) {
  // The temporary stream truncates the log on opening and closes at once.
  std::ofstream(FLog->FileName(), std::ios::trunc);
  TInMemoryEncoder::Reset();
  // Emptying the tables is much quicker than a new Client.db per input, and
  // leaves the store as the server's own connection saw it when new.
  if (withStore &&
      sqlite3_exec(FInspector, "DELETE FROM T_Room; DELETE FROM T_IssueCardRecord",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("cannot empty Client.db: ") +
                             sqlite3_errmsg(FInspector));
}

TServed TDoorlockScene::Serve(int kind, const std::string& sentBytes) {
  InterfaceKind = kind;
  TBufferPeer peer(sentBytes);
  TServed served;
  try {
    TCPServerExecute(peer, nullptr);
  } catch (const std::exception&) {
    // The listener swallows it and closes the connection: a quiet end.
    served.Threw = true;
  }
  // Copied after a throw too, so bytes written before the error are still checked.
  served.Reply = peer.Written;
  served.Writes = peer.Writes;
  return served;
}

std::string TDoorlockScene::LogText() const {
  return ReadWholeFile(FLog->FileName());
}

std::vector<std::string> TDoorlockScene::StoreTexts() const {
  std::vector<std::string> texts;
  for (const char* sql : {"SELECT * FROM T_Room",
                          "SELECT * FROM T_IssueCardRecord"})
    sqlite3_exec(
        FInspector, sql,
        [](void* out, int n, char** values, char**) {
          // SQLite hands a NULL column over as a null pointer, which must not reach std::string.
          for (int i = 0; i < n; ++i)
            if (values[i])
              static_cast<std::vector<std::string>*>(out)->push_back(values[i]);
          return 0;
        },
        &texts, nullptr);
  return texts;
}

void TDoorlockScene::CheckAfterServe(const TServed& served) const {
  if (!served.Reply.empty()) {
    if (served.Writes != 1) FuzzFailure("reply written in several pieces");
    // A reply of "OK" plus NUL has size 3 and its first NUL at 2, so it passes. An earlier NUL
    // gives a smaller index and a missing one gives npos; both fail.
    if (served.Reply.find('\0') != served.Reply.size() - 1)
      FuzzFailure("reply does not end in its only NUL");
    if (!IsWellFormedUtf8(served.Reply))
      FuzzFailure("reply is not well-formed UTF-8");
  }
  // Empty means a blank card, as after a refused issue, and is accepted.
  const std::string& card = TInMemoryEncoder::CardText();
  if (!card.empty() && (card.size() != 29 ||
                        card.find_first_not_of("0123456789") != std::string::npos))
    FuzzFailure("card text written is not 29 digits");
  if (!IsWellFormedUtf8(LogText())) FuzzFailure("log is not well-formed UTF-8");
  for (const std::string& text : StoreTexts())
    if (!IsWellFormedUtf8(text))
      FuzzFailure("Client.db holds text that is not well-formed UTF-8");
}
