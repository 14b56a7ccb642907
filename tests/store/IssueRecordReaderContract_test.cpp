// What the desk reads of the issue records, as one table of cases run
// against Client.db and against a PostgreSQL server of the test's own: both
// filled through their own store, both giving the same rows in the same
// order, page by page.
#include <sqlite3.h>

#include "store/PgConnection.h"
#include "store/PgIssueRecordReader.h"
#include "store/PgRecordStore.h"
#include "store/SqliteIssueRecordReader.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/PgServer.h"

namespace {

// Two records share a time (the key settles their order), one is written
// at the last millisecond of a day, one has no times at all.
void Fill(TDoorlockRecordManager& store) {
  struct TRecord {
    const char* Guest;
    const char* Room;
    TDateTime Issued;
  };
  // The records are not in order of time, f standing after a and b, so a reader that returned them
  // as they were added would fail.
  const TRecord records[] = {
      {"a", "18808", At(2026, 12, 1, 10, 0)},
      {"b", "18808", At(2026, 12, 1, 10, 0)},
      {"f", "20808", At(2026, 11, 30, 8, 0)},
      {"c", "10101", At(2026, 12, 2, 9, 0)},
      {"d", "18809", At(2026, 12, 2, 23, 59, 59, 999)},
      {"e", "18808", At(2026, 12, 3, 0, 0)},
  };
  // Counted up before use: a gets card 101 and e, the last, gets 106. Only b is written as a copy
  // card.
  int cardNo = 100;
  for (const TRecord& r : records)
    store.AddIssueCardRecord("R-" + std::string(r.Guest),
                             std::to_string(++cardNo), r.Room, 1,
                             At(2026, 11, 30, 14, 0), At(2026, 12, 1, 14, 0),
                             At(2026, 12, 4, 12, 0), r.Guest[0] == 'b',
                             r.Guest, r.Issued);
}

// Room times: a room written twice keeps its latest.
void FillRooms(TDoorlockRecordManager& store) {
  store.AddRoom("123", At(2026, 12, 1, 14, 0));
  store.AddRoom("001002003", At(2026, 12, 2, 14, 0));
  store.AddRoom("123", At(2026, 12, 3, 14, 0));
}

std::vector<std::string> RoomsOf(TIssueRecordReader& reader) {
  std::vector<std::string> rooms;
  for (const TStoredRoom& room : reader.Rooms())
    rooms.push_back(room.RoomNo + " " + room.LastCheckInTime);
  return rooms;
}

// Sorted by room number as text, so "001002003" comes before "123". Room 123 has the time of its
// second row.
const std::vector<std::string> kRooms = {"001002003 2026-12-02 14:00:00.000",
                                         "123 2026-12-03 14:00:00.000"};

// Written with SQL because AddIssueCardRecord takes a value for every column. The same statement
// runs on both databases, and the columns it leaves out have to read as empty texts, card type 0
// and no copy.
const char kTimelessRecord[] =
    "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, GuestName) "
    "values('R-n', '199', '30808', 'n')";

struct TReadCase {
  const char* Name;
  TIssueRecordFilter Filter;
  int PageSize;
  std::vector<std::string> Guests;  // in the order read
};

std::vector<TReadCase> ReadCases() {
  // Newest first. Of a and b, which share a time, b was written later and comes first; n has no
  // time and comes last, although it was added last.
  const std::vector<std::string> all = {"e", "d", "c", "b", "a", "f", "n"};
  return {
      {"everything in one page", {}, 100, all},
      {"everything two at a time", {}, 2, all},
      {"one at a time, ties kept apart", {}, 1, all},
      {"part of a room key", {"808", "", ""}, 1, {"e", "b", "a", "f", "n"}},
      {"one whole day", {"", "2026-12-02", "2026-12-02"}, 1, {"d", "c"}},
      {"from a day on", {"", "2026-12-01", ""}, 3, {"e", "d", "c", "b", "a"}},
      {"up to a day", {"", "", "2026-12-01"}, 2, {"b", "a", "f"}},
      {"room and days", {"18808", "2026-12-01", "2026-12-02"}, 5, {"b", "a"}},
      {"SQL in the room is only text", {"'; drop table T_IssueCardRecord; --", "", ""}, 5, {}},
  };
}

// Pages as the desk would, each call continuing after the last row of the one before. With 7 rows
// and a page size of 2 the pages hold 2, 2, 2, 1 and 0 rows; the empty one ends the loop.
std::vector<TIssueRecord> ReadAll(TIssueRecordReader& reader,
                                  const TIssueRecordFilter& filter,
                                  int pageSize) {
  std::vector<TIssueRecord> rows;
  for (;;) {
    TIssueRecordCursor cursor;
    if (!rows.empty()) cursor = CursorAfter(rows.back());
    // A null cursor asks for the first page.
    const std::vector<TIssueRecord> page =
        reader.Page(filter, rows.empty() ? nullptr : &cursor, pageSize);
    EXPECT_LE(page.size(), static_cast<std::size_t>(pageSize));
    rows.insert(rows.end(), page.begin(), page.end());
    // The limit of 50 ends the loop if a reader keeps returning the same rows; the comparison of
    // the guests then fails instead of the test hanging.
    if (page.empty() || rows.size() > 50) return rows;
  }
}

// Every column the desk sees; the key is each store's own.
std::vector<std::string> Shown(const TIssueRecord& r) {
  return {r.RegisterId,   r.CardNo,      r.RoomNo,
          std::to_string(r.CardType),    r.LastCheckInTime,
          r.CheckInTime,  r.CheckOutTime, r.IsCopy ? "1" : "0",
          r.GuestName,    r.OpratingTime};
}

class IssueRecordReaderContract : public DoorlockTest {
 protected:
  void RunTable(TIssueRecordReader& reader) {
    for (const TReadCase& c : ReadCases()) {
      SCOPED_TRACE(c.Name);
      // The cases give their days as a user would, and the readers are given the filter only after
      // NormalisedFilter.
      const TIssueRecordFilter filter = NormalisedFilter(c.Filter);
      std::vector<std::string> guests;
      for (const TIssueRecord& r : ReadAll(reader, filter, c.PageSize))
        guests.push_back(r.GuestName);
      EXPECT_EQ(guests, c.Guests);
      // Count takes no page, so it must give the total that paging through the same filter finds.
      EXPECT_EQ(reader.Count(filter), static_cast<long long>(c.Guests.size()));
    }
  }
};

const std::vector<std::string> kNewest = {
    "R-e", "106", "18808", "1", "2026-11-30 14:00:00.000",
    "2026-12-01 14:00:00.000", "2026-12-04 12:00:00.000", "0", "e",
    "2026-12-03 00:00:00.000"};
const std::vector<std::string> kTimeless = {"R-n", "199", "30808", "0", "", "",
                                            "",    "0",   "n",     ""};

TEST_F(IssueRecordReaderContract, ClientDb) {
  Fill(*Store);
  sqlite3* db = nullptr;
  // A second connection adds the record without times to the file the store has open, and closes
  // before the reader is made.
  ASSERT_EQ(SQLITE_OK, sqlite3_open(DbPath().c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, kTimelessRecord, nullptr, nullptr, nullptr));
  sqlite3_close(db);

  FillRooms(*Store);

  TSqliteIssueRecordReader reader(DbPath());
  RunTable(reader);
  const std::vector<TIssueRecord> rows = ReadAll(reader, {}, 100);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(Shown(rows.front()), kNewest);
  EXPECT_EQ(Shown(rows.back()), kTimeless);
  EXPECT_EQ(RoomsOf(reader), kRooms);
}

TEST_F(IssueRecordReaderContract, PostgreSql) {
  TPgServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  TPgConnection admin;
  admin.Connect(server.ConnectionString());
  // Kept in a variable because it runs twice: first to make the tables, then over the filled ones.
  // It has to come before the store opens.
  const std::string script = TPgServer::SchemaScript();
  admin.ExecScript(script);
  TPgRecordStore store(server.ConnectionString(), Dir.File("pg-spool"));
  store.Open();
  Fill(store);
  FillRooms(store);
  admin.Exec(kTimelessRecord, {});
  // Run again on a database with records: nothing changes, nothing lost.
  admin.ExecScript(script);

  TPgIssueRecordReader reader(server.ConnectionString());
  RunTable(reader);
  const std::vector<TIssueRecord> rows = ReadAll(reader, {}, 100);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(Shown(rows.front()), kNewest);
  EXPECT_EQ(Shown(rows.back()), kTimeless);
  EXPECT_EQ(RoomsOf(reader), kRooms);

  // A restarted server: the next call connects again by itself.
  ASSERT_TRUE(server.Stop()) << server.Error();
  // While the server is down the call has to throw; a 0 would look like a store without records.
  EXPECT_THROW(reader.Count({}), EIssueRecordError);
  ASSERT_TRUE(server.Start()) << server.Error();
  // The same reader as before the stop, so it must have replaced its dead connection. The 7
  // records have outlived the restart.
  EXPECT_EQ(reader.Count({}), 7);
}

TEST_F(IssueRecordReaderContract, PostgreSqlWithoutTablesSaysWhatToRun) {
  TPgServer server;
  ASSERT_TRUE(server.Start()) << server.Error();
  try {
    // The constructor itself has to find out that the tables are missing, before anything is read.
    // If it does not throw, FAIL ends the test.
    TPgIssueRecordReader reader(server.ConnectionString());
    FAIL() << "a database without the records opened";
  } catch (const EIssueRecordError& error) {
    EXPECT_NE(std::string(error.what()).find("lockbridge-init-store"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
