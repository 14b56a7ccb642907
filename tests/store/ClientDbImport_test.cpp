// A desk's Client.db moved into the shared PostgreSQL store: twice, the
// second run copying nothing; room times against what the store holds; and
// files or rows that stop the import with nothing written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "store/ClientDbImport.h"
#include "store/PgConnection.h"
#include "tests/support/DoorlockTestSupport.h"
#include "tests/support/PgServer.h"

namespace {

using TRows = std::vector<std::vector<std::string>>;

// Times become text with their milliseconds, so a comparison notices a lost fraction. PostgreSQL
// writes a boolean cast to text as "true" or "false", which is how the expected rows spell IsCopy.
const std::string kRecordColumnsAsText =
    "RegisterId, CardNo, RoomNo, CardType::text, "
    "to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS'), "
    "to_char(CheckInTime, 'YYYY-MM-DD HH24:MI:SS.MS'), "
    "to_char(CheckOutTime, 'YYYY-MM-DD HH24:MI:SS.MS'), IsCopy::text, "
    "GuestName, to_char(OpratingTime, 'YYYY-MM-DD HH24:MI:SS.MS')";

// Two records equal in every column (two cards in the same millisecond is
// unlikely, but they are two records), one with NULLs, one copy card.
const std::string kRecords =
    "insert into T_IssueCardRecord values "
    "('R1','1001','12101',1,'2024-05-01 12:00:00.000',"
    " '2024-05-01 12:00:00.000','2024-05-03 12:00:00.000',0,'张三',"
    " '2024-05-01 12:00:01.250'),"
    "('R1','1001','12101',1,'2024-05-01 12:00:00.000',"
    " '2024-05-01 12:00:00.000','2024-05-03 12:00:00.000',0,'张三',"
    " '2024-05-01 12:00:01.250'),"
    "('R2','0','12102',1,NULL,'2024-05-02 09:00',NULL,NULL,NULL,"
    " '2024-05-02 09:00:02.000'),"
    "('R3','1003','12101',1,'2024-05-01 12:00:00.000',"
    " '2024-05-01 12:00:00.000','2024-05-03 12:00:00.000',1,'Guest',"
    " '2024-05-01 13:00:00.000');";

// Every test starts with a PostgreSQL server of its own holding empty tables, and with no
// Client.db until the test makes one. The order of the members matters: they are destroyed in
// reverse, so the connection closes before the server goes, and the server goes before the
// temporary folder.
class ClientDbImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Start()) << Server.Error();
    Store.Connect(Server.ConnectionString());
    Store.ExecScript(TPgServer::SchemaScript());
  }

  std::string DbPath() const { return Dir.File("Client.db"); }

  // A new importer for each run, so a second run can know what was copied only from what the store
  // holds.
  TClientDbImportCounts Import() {
    TClientDbImport import(DbPath());
    return import.CopyInto(Store);
  }

  // Reads through a connection of its own, so it sees only what the import has committed, not what
  // is still pending on Store. A NULL comes back as the text "NULL", to tell it from an empty
  // string.
  TRows Rows(const std::string& sql) {
    TPgConnection reader;
    reader.Connect(Server.ConnectionString());
    TRows rows;
    for (const TPgRow& row : reader.Exec(sql, {}).Rows) {
      rows.emplace_back();
      for (const TPgValue& value : row)
        rows.back().push_back(value.value_or("NULL"));
    }
    return rows;
  }
  // The sort makes the order repeatable. The two R1 records tie on both sort columns, but they are
  // equal in every column, so it does not matter which comes first.
  TRows Records() {
    return Rows("select " + kRecordColumnsAsText +
                " from T_IssueCardRecord order by OpratingTime, RegisterId");
  }
  // Adds up both tables, so 0 proves that neither a room nor a record was written.
  long long StoredRows() {
    return std::stoll(Rows("select (select count(*) from T_Room) + "
                           "(select count(*) from T_IssueCardRecord)")[0][0]);
  }

  TTempDir Dir;
  TPgServer Server;
  TPgConnection Store;
};

TEST_F(ClientDbImportTest, TheSecondRunCopiesNothing) {
  // Many more records than go in one batch.
  MakeDatabase(DbPath(),
               "insert into T_Room values ('12101','2024-05-01 12:00:00.000'),"
               "('12102','2024-05-02 09:00:00.500');" +
                   kRecords +
                   "with recursive n(i) as (select 1 union all select i + 1 "
                   "from n where i < 1200) insert into T_IssueCardRecord "
                   "select 'B' || i, i, '13' || i, 1, NULL, NULL, NULL, 0, "
                   "'Bulk', '2023-01-01 00:00:00.000' from n;");
  const TClientDbImportCounts first = Import();
  // The 4 records above and the 1200 generated ones make 1204. The two equal R1 records must both
  // be counted, not merged into one.
  EXPECT_EQ(TClientDbImport::Summary(first),
            "imported 2 room times, 1204 issue records; skipped 0 already "
            "present");
  // Kept to compare the contents after the second run: the counts alone would not show a record
  // that had been changed or replaced.
  const TRows records = Records();
  const TClientDbImportCounts second = Import();
  // 2 room times and 1204 records make the 1206 already present.
  EXPECT_EQ(TClientDbImport::Summary(second),
            "imported 0 room times, 0 issue records; skipped 1206 already "
            "present");
  EXPECT_EQ(second.RoomTimesPresent, 2);
  EXPECT_EQ(second.RecordsPresent, 1204);

  EXPECT_EQ(Records(), records);
  ASSERT_EQ(records.size(), 1204u);
  const std::vector<std::string> twice = {
      "R1", "1001", "12101", "1", "2024-05-01 12:00:00.000",
      "2024-05-01 12:00:00.000", "2024-05-03 12:00:00.000", "false", "张三",
      "2024-05-01 12:00:01.250"};
  // The bulk records are dated 2023 and sort first, which leaves the 4 special ones at the end by
  // OpratingTime: R1 twice at 12:00:01.250, R3 at 13:00, then R2 on the next day. R2 also shows
  // that a check-in time stored without seconds is read and that its NULLs stay NULL.
  EXPECT_EQ(TRows(records.end() - 4, records.end()),
            (TRows{twice, twice,
                   {"R3", "1003", "12101", "1", "2024-05-01 12:00:00.000",
                    "2024-05-01 12:00:00.000", "2024-05-03 12:00:00.000",
                    "true", "Guest", "2024-05-01 13:00:00.000"},
                   {"R2", "0", "12102", "1", "NULL", "2024-05-02 09:00:00.000",
                    "NULL", "NULL", "NULL", "2024-05-02 09:00:02.000"}}));
  EXPECT_EQ(Rows("select RoomNo, to_char(LastCheckInTime, "
                 "'YYYY-MM-DD HH24:MI:SS.MS') from T_Room order by RoomNo"),
            (TRows{{"12101", "2024-05-01 12:00:00.000"},
                   {"12102", "2024-05-02 09:00:00.500"}}));
}

TEST_F(ClientDbImportTest, ARecordADeskAlreadyWroteIsNotCopiedAgain) {
  // Only records here and no rooms, so the counts below concern the records alone.
  MakeDatabase(DbPath(), kRecords);
  // The copy card R3, as a desk on the shared store would have written it.
  Store.Exec(
      "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, "
      "LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, "
      "OpratingTime) values ('R3','1003','12101',1,'2024-05-01 12:00',"
      "'2024-05-01 12:00','2024-05-03 12:00',true,'Guest','2024-05-01 13:00')",
      {});
  const TClientDbImportCounts counts = Import();
  // Of the 4 records in the file, both R1 and the R2 are new. R3 is found although the desk wrote
  // its times without seconds and its copy flag as a boolean, so records have to be matched by
  // value and not by their text.
  EXPECT_EQ(counts.RecordsCopied, 3);
  EXPECT_EQ(counts.RecordsPresent, 1);
  EXPECT_EQ(Rows("select RegisterId, count(*)::text from T_IssueCardRecord "
                 "group by RegisterId order by 1"),
            (TRows{{"R1", "2"}, {"R2", "1"}, {"R3", "1"}}));
}

// Each case a room of its own: what the store held, what Client.db holds,
// what the store holds afterwards.
struct TRoomCase {
  const char* Name;
  std::vector<const char*> InStore;  // times of the room's rows; "" NULL
  std::vector<const char*> InFile;
  // One time for each row expected, to the minute; an empty list means the room must not be in the
  // store at all. The rows are read back without a sort, so a case with two rows needs the same
  // time in both.
  std::vector<const char*> After;
};

TEST_F(ClientDbImportTest, ARoomKeepsTheLaterOfItsTimes) {
  const TRoomCase cases[] = {
      {"not in the store", {}, {"2024-05-01 10:00"}, {"2024-05-01 10:00"}},
      {"earlier in the store", {"2024-05-01 09:00"}, {"2024-05-01 10:00"},
       {"2024-05-01 10:00"}},
      {"later in the store", {"2024-05-01 11:00"}, {"2024-05-01 10:00"},
       {"2024-05-01 11:00"}},
      {"the same in the store", {"2024-05-01 10:00"}, {"2024-05-01 10:00"},
       {"2024-05-01 10:00"}},
      {"no time in the store", {""}, {"2024-05-01 10:00"},
       {"2024-05-01 10:00"}},
      {"two rows in the store", {"2024-05-01 09:00", ""},
       {"2024-05-01 10:00"}, {"2024-05-01 10:00", "2024-05-01 10:00"}},
      {"two rows in the file", {}, {"2024-05-01 08:00", "2024-05-01 10:00"},
       {"2024-05-01 10:00"}},
      {"no time in the file", {}, {""}, {}},
      {"the time 0 in the file", {}, {"1899-12-30 00:00:00.000"}, {}},
  };
  std::string fileRows;
  int room = 0;
  for (const TRoomCase& c : cases) {
    // A case's room number is its place in the table, counted from 1. The checking loop below
    // counts again in the same way, so both loops must walk the cases in the same order.
    const std::string roomNo = std::to_string(++room);
    for (const char* time : c.InStore)
      Store.Exec("insert into T_Room values ($1, $2::timestamp)",
                 {roomNo, *time ? TPgValue(time) : TPgValue()});
    // The statements of all cases are gathered first, because one Client.db holds every room and
    // is imported as a whole.
    for (const char* time : c.InFile)
      fileRows += "insert into T_Room values ('" + roomNo + "', " +
                  (*time ? "'" + std::string(time) + "'" : "NULL") + ");";
  }
  // A row without a room number carries nothing either.
  MakeDatabase(DbPath(), fileRows + "insert into T_Room values (NULL, "
                                    "'2024-05-01 10:00');");
  // The second run shows that the merge settles: what the first run copied must count as present
  // in the next, and the rows must stay as they are.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const TClientDbImportCounts counts = Import();
    // The first run copies 5: the room not in the store, the earlier one, the one without a time,
    // and the two with double rows, each counted once as a room. The later and the equal time are
    // the 2 present. In the second run all 7 are present.
    EXPECT_EQ(counts.RoomTimesCopied, run == 0 ? 5 : 0);
    EXPECT_EQ(counts.RoomTimesPresent, run == 0 ? 2 : 7);
    // The NULL time, the time 0 and the row without a room number. They are counted in both runs,
    // since nothing is stored for them that a later run could find.
    EXPECT_EQ(counts.RoomsWithoutTime, 3);
    room = 0;
    for (const TRoomCase& c : cases) {
      SCOPED_TRACE(c.Name);
      TRows expected;
      for (const char* time : c.After) expected.push_back({time});
      EXPECT_EQ(Rows("select to_char(LastCheckInTime, 'YYYY-MM-DD HH24:MI') "
                     "from T_Room where RoomNo = '" +
                     std::to_string(++room) + "'"),
                expected);
    }
  }
}

// Make receives the path where the import will look and puts there whatever the case needs, or
// nothing. Says is only a part of the expected message, so the path in front of it need not be
// spelled out.
struct TFailureCase {
  const char* Name;
  std::function<void(const std::string& path)> Make;
  std::string Says;
};

TEST_F(ClientDbImportTest, AFileOrRowItCannotReadWritesNothing) {
  const TFailureCase cases[] = {
      {"missing", [](const std::string&) {}, "No such file or directory"},
      {"a symbolic link",
       [this](const std::string& path) {
         // The link leads to a good database with records, so the link itself is the only reason
         // left to refuse it.
         MakeDatabase(Dir.File("real.db"), kRecords);
         std::filesystem::create_symlink(Dir.File("real.db"), path);
       },
       " is a symbolic link; give the path of the Client.db file itself"},
      {"a text file",
       [](const std::string& path) { WriteWholeFile(path, "[SysOption]\n"); },
       " is not a Client.db that can be read (file is not a database)"},
      {"a database of something else",
       [](const std::string& path) {
         // T_Room is there with its usual columns, so a check of that table alone would let this
         // file pass; the import has to miss T_IssueCardRecord.
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "create table T_Room(RoomNo, LastCheckInTime)",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       " is not a Client.db that can be read (no such table: "
       "T_IssueCardRecord)"},
      {"a date-time it cannot read, after good rows",
       [](const std::string& path) {
         // kRecords adds 4 good records, so the bad one is row 5. With a good room and good
         // records ahead of it, an import that wrote as it read would leave rows behind.
         MakeDatabase(path, "insert into T_Room values ('1', '2024-05-01 10:00');" +
                                kRecords +
                                "insert into T_IssueCardRecord(RegisterId, "
                                "OpratingTime) values ('R9', 'yesterday');");
       },
       ": T_IssueCardRecord row 5, OpratingTime \"yesterday\" is not a "
       "date-time; correct or delete that row"},
      {"a card type that is no number",
       [](const std::string& path) {
         // SQLite keeps text that is no number as text even in an integer column, so the file
         // itself can hold this value and the import has to notice it.
         MakeDatabase(path, "insert into T_IssueCardRecord(CardType) "
                            "values ('one');");
       },
       ": T_IssueCardRecord row 1, CardType is not a whole number"},
      // Refused by the store, after the rooms went in.
      {"a name that is not UTF-8",
       [](const std::string& path) {
         // The cast makes a text of the single byte FF, which never occurs in UTF-8. SQLite stores
         // it unchecked and PostgreSQL refuses it, so this case needs a rollback of the room
         // already sent.
         MakeDatabase(path, "insert into T_Room values ('1', '2024-05-01 10:00');"
                            "insert into T_IssueCardRecord(GuestName) "
                            "values (cast(x'ff' as text));");
       },
       "invalid byte sequence for encoding \"UTF8\""},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what the previous case left. For a symbolic link this removes the link and not the
    // database it leads to, and a path that does not exist is no error.
    std::filesystem::remove(DbPath());
    c.Make(DbPath());
    // Stays empty when the import does not throw, so the search below fails and the case with it.
    std::string error;
    try {
      Import();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    EXPECT_EQ(StoredRows(), 0);
    // A failed import may have left the connection closed, and the next case needs an open one to
    // get as far as its own failure.
    if (!Store.Connected()) Store.Connect(Server.ConnectionString());
  }
}

}  // namespace
