// A card operation holds its room against the other lockbridges sharing the
// store from its first store read to its issue record, and only when room
// times are stored (records alone are never read back).
#include "store/RoomLockScope.h"

#include "doorlock/DoorlockMessageHandler.h"
#include "tests/support/DoorlockTestSupport.h"

namespace {

using TJournal = std::vector<std::string>;

// The fixture's Client.db store, every call written down first.
class TJournalStore : public TDoorlockRecordManager {
 public:
  // Both references are borrowed, so the inner store and the journal must outlive this object. The
  // journal is shared with the driver below, which puts store calls and the card issue in one
  // sequence.
  TJournalStore(TDoorlockRecordManager& inner, TJournal& journal)
      : FInner(inner), FJournal(journal) {}
  // The real answer is passed on because the handler's next step depends on it: a copy card for a
  // room without a stored time is expected to go on to AddRoom.
  TDateTime GetLastCheckInTime(const std::string& roomNo) override {
    FJournal.push_back("Get " + roomNo);
    return FInner.GetLastCheckInTime(roomNo);
  }
  void SetLastCheckInTime(const std::string& roomNo, TDateTime time) override {
    FJournal.push_back("Set " + roomNo);
    FInner.SetLastCheckInTime(roomNo, time);
  }
  void AddRoom(const std::string& roomNo, TDateTime time) override {
    FJournal.push_back("AddRoom " + roomNo);
    FInner.AddRoom(roomNo, time);
  }
  void AddIssueCardRecord(const std::string& RegisterId,
                          const std::string& CardNo, const std::string& RoomNo,
                          int CardType, TDateTime LastCheckInTime,
                          TDateTime CheckInTime, TDateTime CheckOutTime,
                          bool IsCopy, const std::string& GuestName,
                          TDateTime OpratingTime) override {
    FJournal.push_back("Record " + RoomNo);
    FInner.AddIssueCardRecord(RegisterId, CardNo, RoomNo, CardType,
                              LastCheckInTime, CheckInTime, CheckOutTime,
                              IsCopy, GuestName, OpratingTime);
  }
  // Written down but not forwarded, as is UnlockRoom: the test is about when the lock is asked
  // for, and the inner store is never locked.
  void LockRoom(const std::string& roomNo) override {
    FJournal.push_back("Lock " + roomNo);
  }
  void UnlockRoom() override { FJournal.push_back("Unlock"); }

 private:
  TDoorlockRecordManager& FInner;
  TJournal& FJournal;
};

class TJournalDoorlock : public TFakeDoorlock {
 public:
  explicit TJournalDoorlock(TJournal& journal) : FJournal(journal) {}
  bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode,
                 const std::string& FloorCode, const std::string& RoomCode,
                 const std::string& GuestName, TDateTime StartTime,
                 TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2,
                 bool IsCopy, int64_t& CardNo) override {
    // Written before the base call, so the entry is there even when ThrowOnIssue makes that call
    // fail.
    FJournal.push_back("IssueCard");
    return TFakeDoorlock::IssueCard(RegisterId, BuildingCode, FloorCode,
                                    RoomCode, GuestName, StartTime, StartTime2,
                                    EndTime, EndTime2, IsCopy, CardNo);
  }

 private:
  TJournal& FJournal;
};

// F2, F3 and F4 (1, 2 and 101) show up in the journal joined as room 12101; F10 carries the copy
// flag.
std::string IssueFor101(bool copy) {
  return std::string("<Request type=\"IssueCard\"><F0/><F1>REG</F1><F2>1</F2>"
                     "<F3>2</F3><F4>101</F4><F5>G</F5><F6>2009-03-01</F6>"
                     "<F7>14:00:00</F7><F8>2009-03-03</F8><F9>12:00:00</F9>"
                     "<F10>") +
         (copy ? "1" : "0") + "</F10></Request>";
}

// The cases fill this by position, so swapping two of the flags would still compile but change
// what each case tests.
struct TLockCase {
  const char* Name;
  bool UseNativeDoorlockDb, SaveDoorlockRecord, IsCopy, DriverThrows;
  TJournal Expected;
};

class RoomLockScopeTest : public DoorlockTest {};

TEST_F(RoomLockScopeTest, HeldFromTheFirstStoreReadToTheRecord) {
  // A copy card reads the room's time before the card is issued, while a new card only sets it
  // afterwards. The failing case saves no records, so its Unlock follows IssueCard directly.
  const TLockCase cases[] = {
      {"copy card for a room without a time", true, true, true, false,
       {"Lock 12101", "Get 12101", "AddRoom 12101", "IssueCard",
        "Record 12101", "Unlock"}},
      {"new card", true, true, false, false,
       {"Lock 12101", "IssueCard", "Set 12101", "Record 12101", "Unlock"}},
      {"records only: nothing read back, nothing held", false, true, false,
       false, {"IssueCard", "Record 12101"}},
      {"the driver fails with an error", true, false, true, true,
       {"Lock 12101", "Get 12101", "AddRoom 12101", "IssueCard", "Unlock"}},
  };
  for (const TLockCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TJournal journal;
    TJournalStore store(*Store, journal);
    TJournalDoorlock driver(journal);
    driver.ThrowOnIssue = c.DriverThrows;
    // The handler is handed neither object and reaches them through these pointers, so they must
    // be set before HandleMessage runs.
    DoorlockRecordManager = &store;
    Doorlock = &driver;
    Options->UseNativeDoorlockDb = c.UseNativeDoorlockDb;
    Options->SaveDoorlockRecord = c.SaveDoorlockRecord;
    TFakeConnection connection;
    TDoorlockMessageHandler handler(nullptr);
    if (c.DriverThrows)
      EXPECT_ANY_THROW(handler.HandleMessage(connection, IssueFor101(c.IsCopy)));
    else
      handler.HandleMessage(connection, IssueFor101(c.IsCopy));
    // The whole sequence is compared, so an extra, missing or misplaced call fails the case. The
    // handler is still alive here, so Unlock has to come from within HandleMessage, also when it
    // throws.
    EXPECT_EQ(journal, c.Expected);
    // Leave no room row behind for the next case.
    sqlite3* db = nullptr;
    sqlite3_open(DbPath().c_str(), &db);
    // The last case expects AddRoom after Get, which needs room 12101 to have no time left from
    // the cases before it.
    sqlite3_exec(db, "delete from T_Room", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

}  // namespace
