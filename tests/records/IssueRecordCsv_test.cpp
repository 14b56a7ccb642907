// The issue records as the desk reads them, against a real Client.db filled
// through the store itself.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

#include "records/IssueRecordCsv.h"
#include "store/SqliteIssueRecordReader.h"
#include "tests/support/DoorlockTestSupport.h"

namespace {

const char kBom[] = "\xEF\xBB\xBF";
const char kHeading[] =
    "操作时间,房号,客人姓名,卡号,复制卡,入住时间,退房时间,卡起始时间,登记号,卡类型\r\n";

// Fills the store through Add and reads it back through a new reader on the same database file, as
// CSV text or as guest names in page order. Both ways pass the filter through NormalisedFilter
// first, so a bad date throws before any row is read.
class IssueRecords : public DoorlockTest {
 protected:
  // The stay is the same in every row; issued alone decides a row's place in the order and whether
  // a range of days includes it.
  void Add(const std::string& room, const std::string& guest, TDateTime issued,
           bool copy = false, const std::string& cardNo = "1001",
           const std::string& registerId = "R1") {
    Store->AddIssueCardRecord(registerId, cardNo, room, 1, At(2026, 12, 1, 14, 0),
                              At(2026, 12, 1, 14, 0), At(2026, 12, 3, 12, 0),
                              copy, guest, issued);
  }
  std::string Csv(const TIssueRecordFilter& filter = {}) {
    TSqliteIssueRecordReader reader(DbPath());
    std::ostringstream out;
    WriteIssueRecordsCsv(reader, NormalisedFilter(filter), out);
    return out.str();
  }
  std::vector<std::string> Guests(const TIssueRecordFilter& filter) {
    TSqliteIssueRecordReader reader(DbPath());
    std::vector<std::string> guests;
    for (const TIssueRecord& r : reader.Page(NormalisedFilter(filter), nullptr, 1000))
      guests.push_back(r.GuestName);
    return guests;
  }
};

}  // namespace

TEST_F(IssueRecords, CsvHasBomHeadingsAndQuotesWhatNeedsIt) {
  Add("18808", "张三", At(2026, 12, 5, 9, 30, 15), true, "12345", "REG-1");
  Add("18808", "Smith, John", At(2026, 12, 5, 9, 31));
  Add("18808", "Anna \"Ann\" Lee", At(2026, 12, 5, 9, 32));
  Add("18808", "two\r\nlines", At(2026, 12, 5, 9, 33));
  // The apostrophe is put on first and the quoting then covers the result: the inner quotes are
  // doubled and the whole field, apostrophe included, is wrapped.
  Add("18808", "=HYPERLINK(\"x\")", At(2026, 12, 5, 9, 34));

  const std::string csv = Csv();
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  ASSERT_EQ(0u, csv.rfind(kBom, 0));
  EXPECT_EQ(std::string(kBom) + kHeading +
                "2026-12-05 09:34:00,18808,\"'=HYPERLINK(\"\"x\"\")\",1001,否,"
                "2026-12-01 14:00:00,2026-12-03 12:00:00,2026-12-01 14:00:00,R1,1\r\n"
                "2026-12-05 09:33:00,18808,\"two\r\nlines\",1001,否,"
                "2026-12-01 14:00:00,2026-12-03 12:00:00,2026-12-01 14:00:00,R1,1\r\n"
                "2026-12-05 09:32:00,18808,\"Anna \"\"Ann\"\" Lee\",1001,否,"
                "2026-12-01 14:00:00,2026-12-03 12:00:00,2026-12-01 14:00:00,R1,1\r\n"
                "2026-12-05 09:31:00,18808,\"Smith, John\",1001,否,"
                "2026-12-01 14:00:00,2026-12-03 12:00:00,2026-12-01 14:00:00,R1,1\r\n"
                "2026-12-05 09:30:15,18808,张三,12345,是,"
                "2026-12-01 14:00:00,2026-12-03 12:00:00,2026-12-01 14:00:00,REG-1,1\r\n",
            csv);
}

// Two rules work in turn. Text whose first character after leading blanks is =, +, - or @,
// full-width forms included, gets an apostrophe in front, with the blanks kept; a tab after a
// blank brings it on as well. Then a comma, quote, CR or LF makes the field quoted. So =1,2
// becomes '=1,2 and then "'=1,2". The same signs further in, as in a=b, change nothing.
TEST_F(IssueRecords, CsvFieldRules) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"", ""},
      {"plain 文字", "plain 文字"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"+86 10", "'+86 10"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=1,2", "\"'=1,2\""},
      {"a=b", "a=b"},
      {" =1+1", "' =1+1"},
      {"   @SUM(A1)", "'   @SUM(A1)"},
      {"\xC2\xA0-1", "'\xC2\xA0-1"},
      {"\xE3\x80\x80+1", "'\xE3\x80\x80+1"},
      {" \t1", "' \t1"},
      {"＝1+1", "'＝1+1"},
      {"＋86", "'＋86"},
      {"－1", "'－1"},
      {"＠SUM(A1)", "'＠SUM(A1)"},
      {" ＝1", "' ＝1"},
      {"   ", "   "},
      {"a ＝ b", "a ＝ b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field, CsvField(c.text)) << c.text;
}

TEST_F(IssueRecords, FiltersByRoomAndIssueDays) {
  Add("18808", "a", At(2026, 11, 30, 23, 59, 59));
  Add("18808", "b", At(2026, 12, 1, 0, 0));
  Add("28808", "c", At(2026, 12, 2, 12, 0));
  // The last millisecond of the day: an upper bound of 23:59:59 would lose this row.
  Add("10101", "d", At(2026, 12, 3, 23, 59, 59, 999));
  Add("18808", "e", At(2026, 12, 4, 0, 0));

  // The filter fields are room, first day and last day; an empty one sets no limit. The room may
  // match any part of the stored number, so 8808 finds both 18808 and 28808.
  struct Case {
    TIssueRecordFilter filter;
    std::vector<std::string> guests;
  } cases[] = {
      {{}, {"e", "d", "c", "b", "a"}},
      {{"8808", "", ""}, {"e", "c", "b", "a"}},
      {{"18808", "", ""}, {"e", "b", "a"}},
      {{"999", "", ""}, {}},
      // both days whole, edges included
      {{"", "2026-12-01", "2026-12-03"}, {"d", "c", "b"}},
      {{"", "2026-12-4", ""}, {"e"}},
      {{"", "", "2026-11-30"}, {"a"}},
      {{"18808", "2026-12-01", "2026-12-31"}, {"e", "b"}},
      // typed text is a value, never SQL
      {{"' or '1'='1", "", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.Room + "|" + c.filter.FromDate + "|" + c.filter.ToDate);
    EXPECT_EQ(c.guests, Guests(c.filter));
    TSqliteIssueRecordReader reader(DbPath());
    EXPECT_EQ(static_cast<long long>(c.guests.size()),
              reader.Count(NormalisedFilter(c.filter)));
  }
  // The export holds the same rows as the window would.
  const std::string csv = Csv({"18808", "2026-12-01", "2026-12-31"});
  EXPECT_EQ(3, std::count(csv.begin(), csv.end(), '\n'));
  EXPECT_NE(std::string::npos, csv.find(",e,"));
  EXPECT_NE(std::string::npos, csv.find(",b,"));
}

TEST_F(IssueRecords, PagesCoverEveryRowOnceEvenWithEqualTimes) {
  // 1,234 rows, many issued in the same millisecond: the pages must neither
  // skip nor repeat one at their seams.
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(DbPath().c_str(), &db));
  // One transaction for all rows; otherwise SQLite would commit each of the 1,234 inserts
  // separately.
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  for (int i = 0; i < 1234; ++i) {
    // The guest name carries the row's number. Rows 0 to 299 share one time on 1 December, and so
    // on up to rows 1200 to 1233 on 5 December.
    const std::string sql =
        "insert into T_IssueCardRecord(RoomNo, GuestName, OpratingTime) values('" +
        std::to_string(i % 7) + "', '" + std::to_string(i) + "', '2026-12-0" +
        std::to_string(1 + i / 300) + " 10:00:00.000')";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  TSqliteIssueRecordReader reader(DbPath());
  std::vector<int> seen;
  TIssueRecordCursor cursor;
  for (bool first = true;; first = false) {
    const auto page = reader.Page({}, first ? nullptr : &cursor, 100);
    for (const auto& row : page) seen.push_back(std::stoi(row.GuestName));
    if (page.size() < 100) break;
    // The time alone cannot mark the place to go on from. Newest first, the times change after 34,
    // 334, 634 and 934 rows, while pages end at 100, 200 and so on, so each seam falls between two
    // rows of equal time.
    cursor = CursorAfter(page.back());
  }
  ASSERT_EQ(1234u, seen.size());
  // newest day first; within a day, the latest written first
  EXPECT_EQ(1233, seen.front());
  EXPECT_EQ(0, seen.back());
  // Once sorted, a repeated number would stand beside its twin. With the count of 1,234 this shows
  // that no row was skipped or repeated.
  std::vector<int> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
  // The export pages too, and gets every row.
  const std::string csv = Csv();
  EXPECT_EQ(1 + 1234, std::count(csv.begin(), csv.end(), '\n'));
}

TEST_F(IssueRecords, ReadingLeavesTheStoreFreeForCardOperations) {
  for (int i = 0; i < 50; ++i) Add("18808", "g", At(2026, 12, 5, 9, i));
  TSqliteIssueRecordReader reader(DbPath());
  // A page that stops before the last row must not leave its statement (and
  // with it the file's read lock) open between the desk's calls.
  ASSERT_EQ(10u, reader.Page({}, nullptr, 10).size());
  reader.Count({});
  // Written while the reader is still open, which a read lock left behind would hinder.
  Add("18808", "while browsing", At(2026, 12, 6, 8, 0));
  EXPECT_EQ(std::vector<std::string>{}, LogMessages());
  // The same reader must see the new row, so it may not stay on an older snapshot.
  EXPECT_EQ("while browsing", reader.Page({}, nullptr, 1).at(0).GuestName);
}

TEST_F(IssueRecords, UnreadableStoresAndBadDatesAreClearErrors) {
  WriteWholeFile(Dir.File("damaged.db"), std::string(4096, 'x'));
  MakeDatabase(Dir.File("other.db"), "");
  {
    sqlite3* db = nullptr;
    sqlite3_open(Dir.File("other.db").c_str(), &db);
    sqlite3_exec(db, "drop table T_IssueCardRecord", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {Dir.File("missing.db"), "无法打开"},
      {Dir.File("damaged.db"), "not a database"},
      {Dir.File("other.db"), "no such table: T_IssueCardRecord"},
      {"", "没有指定"},
  };
  for (const Case& c : cases) {
    try {
      // SQLite does not read a file when opening it, so damage or a missing table shows only at
      // the first statement. The constructor must run one for these errors to come from here.
      TSqliteIssueRecordReader reader(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const EIssueRecordError& error) {
      EXPECT_NE(std::string::npos, std::string(error.what()).find(c.says))
          << error.what();
      EXPECT_NE(std::string::npos, std::string(error.what()).find(c.path))
          << error.what();
    }
  }
  // Never created by reading.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("missing.db")));

  for (const char* date : {"2026-02-30", "yesterday", "2026-12-01 10:00", "12/01/2026"}) {
    TIssueRecordFilter filter;
    filter.ToDate = date;
    EXPECT_THROW(NormalisedFilter(filter), EIssueRecordError) << date;
  }
}

TEST_F(IssueRecords, ExportToAFileReplacesItOnlyWhenComplete) {
  Add("18808", "张三", At(2026, 12, 5, 9, 30));
  TSqliteIssueRecordReader reader(DbPath());
  const std::string target = Dir.File("records.csv");
  // The result counts records; the heading line is not included.
  EXPECT_EQ(1, WriteIssueRecordsCsvFile(reader, {}, target));
  EXPECT_EQ(0u, ReadWholeFile(target).rfind(kBom, 0));
  EXPECT_FALSE(std::filesystem::exists(target + ".partial"));
  // A folder that does not exist: an error, nothing left behind.
  EXPECT_THROW(WriteIssueRecordsCsvFile(reader, {}, Dir.File("no/such.csv")),
               EIssueRecordError);
}

TEST_F(IssueRecords, ExportNeverWritesThroughAPlantedLink) {
  Add("18808", "张三", At(2026, 12, 5, 9, 30));
  TSqliteIssueRecordReader reader(DbPath());
  const std::string victim = Dir.File("victim");
  WriteWholeFile(victim, "keep me");
  const std::string target = Dir.File("b.csv");
  // The name an earlier version wrote through.
  std::filesystem::create_symlink(victim, target + ".partial");

  EXPECT_EQ(1, WriteIssueRecordsCsvFile(reader, {}, target));
  EXPECT_EQ("keep me", ReadWholeFile(victim));
  EXPECT_EQ(0u, ReadWholeFile(target).rfind(kBom, 0));
  struct stat written {};
  // lstat looks at the name itself, where stat would follow a link and report its target as a
  // regular file.
  ASSERT_EQ(0, lstat(target.c_str(), &written));
  EXPECT_TRUE(S_ISREG(written.st_mode));
  // The owner may write, the group only read, others nothing. The mask 07777 takes in the set-id
  // and sticky bits, so those must be clear too.
  EXPECT_EQ(0640u, written.st_mode & 07777);
  // No temporary file is left behind.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Dir.Dir()))
    entries += entry.path().filename().string().find(".tmp-") ==
               std::string::npos ? 0 : 1;
  EXPECT_EQ(0, entries);
}
