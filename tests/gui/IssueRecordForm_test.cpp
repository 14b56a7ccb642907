/*
 * Checks the window that lists issued cards, using SQLite stores built in the test's scratch
 * folder. DbWithRows derives times, rooms and guest names from the row number, so an expected
 * count, cell or export line can be worked out by hand. A reader over such a store goes into the
 * form; the tests then work its named child widgets and read back the grid's model, the labels,
 * the exported CSV and the recorded message boxes. The last tests cover stores that cannot be used
 * and the notice shown while recording is off.
 */
#include "gui/IssueRecordForm.h"

#include <sqlite3.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <filesystem>

#include "gui/MainForm.h"
#include "base/SysOption.h"
#include "gui/IssueRecordModel.h"
#include "store/SqliteIssueRecordReader.h"
#include "tests/gui/GuiFixture.h"

namespace {

class IssueRecordFormTest : public TGuiTest {
 protected:
  // A Client.db from the schema with rows rooms 1808/1809 alternating, one
  // a minute from 2026-12-01 00:00, guest "g<i>".
  std::string DbWithRows(int rows) {
    const std::string path = Dir.File("Client.db");
    const std::string schema =
        ReadWholeFile(std::string(LOCKBRIDGE_SOURCE_DIR) + "/store/Client.sql");
    sqlite3* db = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    // The schema and begin run in one exec, so the inserts below share a transaction that the
    // commit closes. Left to autocommit, 1000 inserts would mean 1000 separate commits.
    sqlite3_exec(db, (schema + "; begin;").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // SQLite adds the third value as minutes to midnight: 999 is 16 hours 39 minutes, stored as
    // 2026-12-01 16:39:00.000. A higher i therefore means a newer record.
    sqlite3_prepare_v2(db,
                       "insert into T_IssueCardRecord(RoomNo, GuestName, CardType, "
                       "IsCopy, OpratingTime) values(?, ?, 1, 0, "
                       "strftime('%Y-%m-%d %H:%M:%f', '2026-12-01', ? || ' minutes'))",
                       -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
      const std::string room = i % 2 ? "1809" : "1808";
      const std::string guest = "g" + std::to_string(i);
      sqlite3_bind_text(insert, 1, room.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, guest.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, i);
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
  }

  static QString Cell(QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
  }
};

}  // namespace

TEST_F(IssueRecordFormTest, OpensABigStoreAPageAtATimeNewestFirst) {
  TIssueRecordForm form(std::make_unique<TSqliteIssueRecordReader>(DbWithRows(1000)));
  form.show();
  auto* grid = form.findChild<QTableView*>("RecordGrid");
  QAbstractItemModel* model = grid->model();
  EXPECT_EQ(form.windowTitle(), "发卡记录");
  // The label gives the total in the store, not the number of rows the model has read so far.
  EXPECT_EQ(form.findChild<QLabel*>("CountLbl")->text(), "共 1000 条记录");
  // Only what the view needs is read; the rest comes as it scrolls.
  EXPECT_LT(model->rowCount(), 1000);
  EXPECT_EQ(Cell(grid, 0, 2), "g999");
  EXPECT_EQ(Cell(grid, 0, 0), "2026-12-01 16:39:00");
  while (model->canFetchMore(QModelIndex())) model->fetchMore(QModelIndex());
  EXPECT_EQ(model->rowCount(), 1000);
  EXPECT_EQ(Cell(grid, 999, 2), "g0");
  EXPECT_TRUE(Boxes.empty());
}

// A long card number and a guest name with punctuation show whole, not cut
// with an ellipsis.
TEST_F(IssueRecordFormTest, ColumnsAreWideEnoughForTheirTexts) {
  const std::string path = DbWithRows(3);
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  sqlite3_exec(db,
               "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, "
               "GuestName, CardType, IsCopy, OpratingTime) values('R-20261215-0001', "
               "'8120261215123456789', '181201', '张三, \"VIP\" 李四王五', 1, 0, "
               "'2026-12-15 08:00:00.000')",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);

  TIssueRecordForm form(std::make_unique<TSqliteIssueRecordReader>(path));
  form.show();
  auto* grid = form.findChild<QTableView*>("RecordGrid");
  QAbstractItemModel* model = grid->model();
  // The added record is dated two weeks after the three generated ones, so it sorts to row 0, the
  // row measured below.
  ASSERT_EQ(model->rowCount(), 4);
  const QFontMetrics metrics(grid->font());
  bool sawCardNo = false;
  for (int column = 0; column < model->columnCount(); ++column) {
    const QString text = Cell(grid, 0, column);
    sawCardNo = sawCardNo || text == "8120261215123456789";
    EXPECT_GT(grid->columnWidth(column), metrics.horizontalAdvance(text))
        << column << ": " << text.toStdString();
    const QString heading = model->headerData(column, Qt::Horizontal).toString();
    EXPECT_GT(grid->columnWidth(column),
              grid->horizontalHeader()->fontMetrics().horizontalAdvance(heading))
        << heading.toStdString();
  }
  // Without this the width checks would also pass on short or empty cells, for example if another
  // record stood in row 0.
  EXPECT_TRUE(sawCardNo);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(IssueRecordFormTest, FilterAppliedShowsAndExportsOnlyThoseRows) {
  TIssueRecordForm form(std::make_unique<TSqliteIssueRecordReader>(DbWithRows(600)));
  form.show();
  auto* grid = form.findChild<QTableView*>("RecordGrid");
  // All 600 rows fall on 2026-12-01 (one a minute from midnight) and every
  // second one is room 1809; the 2nd of December then holds none.
  QTest::keyClicks(form.findChild<QLineEdit*>("RoomTxt"), "1809");
  form.findChild<QCheckBox*>("DateChk")->setChecked(true);
  form.findChild<QDateEdit*>("FromDate")->setDate(QDate(2026, 12, 1));
  form.findChild<QDateEdit*>("ToDate")->setDate(QDate(2026, 12, 1));
  QTest::mouseClick(form.findChild<QPushButton*>("QueryBtn"), Qt::LeftButton);
  // The odd i from 1 to 599 are room 1809, which makes 300, and i = 599 at 09:59 is the newest of
  // them.
  EXPECT_EQ(form.findChild<QLabel*>("CountLbl")->text(), "共 300 条记录");
  EXPECT_EQ(Cell(grid, 0, 1), "1809");
  EXPECT_EQ(Cell(grid, 0, 2), "g599");

  const QString csvPath = QString::fromStdString(Dir.File("导出.csv"));
  form.ExportTo(csvPath);
  const std::string csv = ReadWholeFile(csvPath.toStdString());
  // rfind from position 0 can match only at the very start, where the UTF-8 byte order mark must
  // stand.
  EXPECT_EQ(0u, csv.rfind("\xEF\xBB\xBF", 0));
  EXPECT_EQ(301, std::count(csv.begin(), csv.end(), '\n'));
  EXPECT_EQ(std::string::npos, csv.find(",1808,"));
  ASSERT_EQ(1u, Boxes.size());
  EXPECT_EQ(BoxTexts()[0], "提示|已导出 300 条记录到 " + csvPath.toStdString());

  form.findChild<QDateEdit*>("FromDate")->setDate(QDate(2026, 12, 2));
  form.findChild<QDateEdit*>("ToDate")->setDate(QDate(2026, 12, 2));
  QTest::mouseClick(form.findChild<QPushButton*>("QueryBtn"), Qt::LeftButton);
  EXPECT_EQ(form.findChild<QLabel*>("CountLbl")->text(), "共 0 条记录");
  EXPECT_EQ(grid->model()->rowCount(), 0);
}

TEST_F(IssueRecordFormTest, MissingOrDamagedStoreShowsAClearMessage) {
  // Each folder stands for the one beside the executable.
  std::filesystem::create_directories(Dir.File("missing"));
  std::filesystem::create_directories(Dir.File("damaged"));
  // An SQLite database begins with a fixed header text, so 2048 bytes of z cannot pass as one.
  WriteWholeFile(Dir.File("damaged/Client.db"), std::string(2048, 'z'));
  for (const std::string& exeDir : {Dir.File("missing/"), Dir.File("damaged/")}) {
    const std::string path = exeDir + "Client.db";
    // Cleared in each round so that the count below speaks for one folder only.
    Boxes.clear();
    ShowIssueRecordForm(nullptr, TAppFolders{exeDir, exeDir, exeDir});  // returns at once: no window opens
    ASSERT_EQ(1u, Boxes.size()) << path;
    EXPECT_EQ(Boxes[0].Caption, "提示");
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(Boxes[0].Text.contains(QString::fromStdString(path)))
        << Boxes[0].Text.toStdString();
  }
  // Opening with SQLite's defaults creates a file that is not there; asking for the window must
  // not leave an empty store behind.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("missing/Client.db")));
}

// Records are off until SaveDoorlockRecord=1: the window says so rather than
// look like a hotel that issued no cards.
TEST_F(IssueRecordFormTest, SaysWhenRecordsAreOff) {
  TSysOption options(Dir.File("Option.ini"));
  // options lives in this test only, so the pointer the fixture installed is kept and put back
  // before options goes out of scope.
  TSysOption* const before = SysOption;
  SysOption = &options;
  for (const bool on : {false, true}) {
    options.SaveDoorlockRecord = on;
    TIssueRecordForm form(std::make_unique<TSqliteIssueRecordReader>(DbWithRows(1)));
    QLabel* off = form.findChild<QLabel*>("RecordsOffLbl");
    // With recording on, the label must not exist at all; a merely hidden one would still be found
    // and fail this.
    EXPECT_EQ(off != nullptr, !on);
    if (off) {
      EXPECT_TRUE(off->text().contains("SaveDoorlockRecord=1"));
    }
  }
  SysOption = before;
}
