#include "gui/DoorlockTestForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "gui/MainForm.h"
#include "net/MessageHandler.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "tests/support/WireClient.h"
#include "tests/gui/DoorlockDialogFixture.h"

namespace {

// Card text of building 0, floor 1, room 1 from start to end.
std::string CardText(const char* start, const char* end) {
  return std::string("000001001") + start + end;
}

class DoorlockTestFormTest : public TDoorlockDialogTest {
 protected:
  void SetUp() override {
    TDoorlockDialogTest::SetUp();
    Form = std::make_unique<TDoorlockTestForm>();
  }
  void TearDown() override {
    Form.reset();
    TDoorlockDialogTest::TearDown();
  }

  QLineEdit* Edit(const char* name) { return Form->findChild<QLineEdit*>(name); }
  void Click(const char* name) { Form->findChild<QPushButton*>(name)->click(); }
  void SetTimes(const char* checkIn, const char* checkOut) {
    Edit("CheckInDateTimeTxt")->setText(QString::fromLatin1(checkIn));
    Edit("CheckOutDateTimeTxt")->setText(QString::fromLatin1(checkOut));
  }
  void UseOptions(int delay, bool nativeDb, bool saveRecord) {
    SysOption->DelayMinutes = delay;
    SysOption->DelayMinutes2 = 30;
    SysOption->UseNativeDoorlockDb = nativeDb;
    SysOption->SaveDoorlockRecord = saveRecord;
  }

  std::unique_ptr<TDoorlockTestForm> Form;
};

TEST_F(DoorlockTestFormTest, ControlsSitWhereDesignedWithTheirFirstTexts) {
  EXPECT_EQ(Form->windowTitle().toStdString(), "测试");
  EXPECT_EQ(Form->size(), QSize(599, 394));
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  struct TPlace {
    const char* Name;
    QPoint At;
    QSize Size;
    const char* Text;
  } places[] = {
      {"OpenPortBtn", {144, 24}, {75, 25}, "打开串口"},
      {"beepBtn", {280, 24}, {75, 25}, "Beep"},
      {"ClosePortBtn", {424, 24}, {75, 25}, "关闭串口"},
      {"Label2", {104, 152}, {27, 13}, "楼号:"},
      {"RoomBuildingCodeTxt", {160, 152}, {71, 21}, "00"},
      {"Label3", {248, 152}, {27, 13}, "楼层:"},
      {"RoomFloorCodeTxt", {280, 152}, {71, 21}, "01"},
      {"Label4", {392, 152}, {27, 13}, "房号:"},
      {"RoomNoTxt", {424, 152}, {71, 21}, "01"},
      {"Label7", {96, 200}, {60, 13}, "起始时间："},
      // Opened at 10:30: an hour earlier, and two days later.
      {"CheckInDateTimeTxt", {160, 200}, {121, 21}, "2024-05-01 09:30:00"},
      {"Label8", {304, 200}, {12, 13}, "到"},
      {"CheckOutDateTimeTxt", {336, 200}, {121, 21}, "2024-05-03 10:30:00"},
      {"IsCopyCheckBox", {320, 256}, {57, 17}, "复制"},
      {"WriteCardBtn", {424, 248}, {75, 25}, "写卡"},
      {"Label1", {104, 312}, {24, 13}, "卡号"},
      {"CardNoTxt", {160, 304}, {121, 21}, ""},
      {"ReadCardBtn", {320, 304}, {75, 25}, "读卡"},
      {"EraseCardBtn", {424, 304}, {75, 25}, "销卡"},
  };
  for (const TPlace& place : places) {
    auto* widget = Form->findChild<QWidget*>(place.Name);
    ASSERT_NE(widget, nullptr) << place.Name;
    EXPECT_EQ(widget->pos(), place.At) << place.Name;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // A label may be drawn wider than designed, never narrower.
      EXPECT_GE(widget->width(), place.Size.width()) << place.Name;
      text = label->text();
    } else {
      EXPECT_EQ(widget->size(), place.Size) << place.Name;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      text = button->text();
    EXPECT_EQ(text.toStdString(), place.Text) << place.Name;
  }
  EXPECT_FALSE(Form->findChild<QCheckBox*>("IsCopyCheckBox")->isChecked());
}

// The default codes make room key 000101. With the room store in use a new
// card starts now less DelayMinutes, and the room keeps that time.
TEST_F(DoorlockTestFormTest, WriteWithTheDefaultCodesStoresRoom000101) {
  UseOptions(10, true, true);
  Click("WriteCardBtn");
  EXPECT_EQ(Encoders.Show(), CardText("2405011020", "2405031030"));
  EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{
                         {"000101", "2024-05-01 10:20:00.000"}}));
  EXPECT_EQ(Records(),
            (std::vector<std::vector<std::string>>{
                {"", "10012405011020", "000101", "2024-05-01 10:20:00.000",
                 "2024-05-01 09:30:00.000", "2024-05-03 10:30:00.000", "0",
                 "Test"}}));
  EXPECT_TRUE(Boxes.empty());
}

// Unlike a PMS request, the typed times are written without the shifts.
TEST_F(DoorlockTestFormTest, WriteUsesTheTypedTimesWithoutDelayShifts) {
  UseOptions(10, false, true);
  SetTimes("2024-06-01 14:00:00", "2024-06-03 12:00");
  Click("WriteCardBtn");
  EXPECT_EQ(Encoders.Show(), CardText("2406011400", "2406031200"));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0][4], "2024-06-01 14:00:00.000");
  EXPECT_EQ(Records()[0][5], "2024-06-03 12:00:00.000");
  EXPECT_TRUE(Rooms().empty());
}

// A copy card takes the room's stored time and leaves it; without one it
// starts now less DelayMinutes and the room gets its row first.
TEST_F(DoorlockTestFormTest, CopyWriteWithAndWithoutAStoredTime) {
  struct TCase {
    bool Stored;
    const char* Start;
    const char* RoomTime;
  } cases[] = {{true, "2404281200", "2024-04-28 12:00:00.000"},
               {false, "2405011020", "2024-05-01 10:20:00.000"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored ? "stored time" : "no stored time");
    std::remove(DbPath().c_str());
    MakeDatabase(DbPath(), c.Stored ? "insert into T_Room values('000101', "
                                      "'2024-04-28 12:00:00.000');"
                                    : "");
    Store = OpenStore(DbPath());
    DoorlockRecordManager = Store.get();
    ASSERT_EQ(Encoders.Sim({"put"}).ExitCode, 0);
    UseOptions(10, true, true);
    Form->findChild<QCheckBox*>("IsCopyCheckBox")->setChecked(true);
    Click("WriteCardBtn");
    EXPECT_EQ(Encoders.Show(), CardText(c.Start, "2405031030"));
    EXPECT_EQ(Rooms(),
              (std::vector<std::vector<std::string>>{{"000101", c.RoomTime}}));
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0][6], "1");
  }
}

// A write that fails (no card on the encoder) is still recorded, with card
// number 0; a read without a card shows 0.
TEST_F(DoorlockTestFormTest, FailedWriteIsRecordedAndReadWithoutCardShowsZero) {
  UseOptions(0, false, true);
  ASSERT_EQ(Encoders.Sim({"take"}).ExitCode, 0);
  Click("WriteCardBtn");
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0][1], "0");
  EXPECT_EQ(Records()[0][7], "Test");

  Edit("CardNoTxt")->setText("123");
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoTxt")->text().toStdString(), "0");

  ASSERT_EQ(Encoders.Sim({"put"}).ExitCode, 0);
  Click("WriteCardBtn");
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoTxt")->text().toStdString(), "10012405010930");
  Click("EraseCardBtn");
  EXPECT_EQ(Encoders.Show(), "blank");
  EXPECT_TRUE(Boxes.empty());
}

// The port buttons reach the driver: closed, nothing can be read; opened
// again, the card reads; the buzzer sounds.
TEST_F(DoorlockTestFormTest, PortButtonsDriveTheEncoder) {
  Click("WriteCardBtn");
  Click("ClosePortBtn");
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoTxt")->text().toStdString(), "0");
  Click("OpenPortBtn");
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoTxt")->text().toStdString(), "10012405010930");
  const int beeps = std::stoi(Encoders.Beeps());
  Click("beepBtn");
  EXPECT_EQ(std::stoi(Encoders.Beeps()), beeps + 1);
}

// A time that does not parse or a room code that is not a number is shown
// in the error box; no card is written and nothing is stored.
TEST_F(DoorlockTestFormTest, BadFieldIsShownAndNothingIsWrittenOrStored) {
  struct TCase {
    const char* Field;
    const char* Value;
    const char* Error;
  } cases[] = {
      {"CheckInDateTimeTxt", "2024-05-01", "'2024-05-01' is not a valid date and time"},
      {"CheckOutDateTimeTxt", "2024-02-30 10:00", "'2024-02-30 10:00' is not a valid date and time"},
      {"RoomNoTxt", "A1", "'A1' is not a valid integer value"},
  };
  UseOptions(10, true, true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field);
    Form = std::make_unique<TDoorlockTestForm>();
    Boxes.clear();
    Edit(c.Field)->setText(QString::fromLatin1(c.Value));
    Click("WriteCardBtn");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, ApplicationTitle());
    EXPECT_EQ(Boxes[0].Text.toStdString(), c.Error);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Encoders.Show(), "blank");
    EXPECT_TRUE(Rooms().empty());
    EXPECT_TRUE(Records().empty());
  }
}

// The test command opens the dialog without the password, only for the door
// lock interface with a driver.
TEST_F(DoorlockTestFormTest, TestCommandOpensItWithoutThePassword) {
  TMainForm mainForm;
  int opened = 0;
  const auto countOpening = [&] {
    WhenOpens<QDialog>([&](QDialog* dialog) {
      if (qobject_cast<TDoorlockTestForm*>(dialog)) ++opened;
      dialog->reject();
    });
  };
  countOpening();
  mainForm.findChild<QAction*>("TestAction")->trigger();
  EXPECT_EQ(opened, 1);

  Doorlock = nullptr;
  countOpening();
  mainForm.findChild<QAction*>("TestAction")->trigger();
  QTest::qWait(100);
  EXPECT_EQ(opened, 1);
}

// A driver that lets a PMS request arrive while the dialog's write is in
// the middle of its card operation.
class TRequestMidWriteDoorlock : public TIcDoorlock {
 public:
  std::function<void()> DuringFirstIssue;
  bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode,
                 const std::string& FloorCode, const std::string& RoomCode,
                 const std::string& GuestName, TDateTime StartTime,
                 TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2,
                 bool IsCopy, int64_t& CardNo) override {
    if (DuringFirstIssue) std::exchange(DuringFirstIssue, nullptr)();
    return TIcDoorlock::IssueCard(RegisterId, BuildingCode, FloorCode,
                                  RoomCode, GuestName, StartTime, StartTime2,
                                  EndTime, EndTime2, IsCopy, CardNo);
  }
};

class RequestDuringDialogWriteTest : public DoorlockTestFormTest {
 protected:
  void TearDown() override {
    RegisterHandlerClass(kDoorlockInterface, nullptr);
    DoorlockTestFormTest::TearDown();
  }
};

// A PMS request and a press of 写卡 never interleave on the encoder or the
// store: the request waits for the dialog's whole write, then runs.
TEST_F(RequestDuringDialogWriteTest, BothCompleteOneAfterTheOther) {
  RegisterHandlerClass(kDoorlockInterface, [](TInfoMemo* memo) {
    return std::make_unique<TDoorlockMessageHandler>(memo);
  });
  UseOptions(0, true, true);
  TRequestMidWriteDoorlock driver;
  Doorlock = &driver;
  TMainForm mainForm;
  ASSERT_TRUE(mainForm.ListenerActive());

  const std::string request =
      "<Request type=\"IssueCard\"><a/><b>REG-9</b><c>01</c><d>02</d>"
      "<e>03</e><f>Guest</f><g>2024-05-01</g><h>14:00</h><i>2024-05-02</i>"
      "<j>12:00</j><k>0</k></Request>" + std::string(1, '\0');
  TWireReply reply;
  std::atomic<bool> replied{false};
  std::thread pms;
  bool waitedForTheDialog = false;
  driver.DuringFirstIssue = [&] {
    pms = std::thread([&] {
      reply = Exchange(SysOption->DoorlockPortNo, request);
      replied = true;
    });
    // Long enough for the request to reach its handler and wait there.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    waitedForTheDialog = !replied;
  };

  WhenOpens<TDoorlockTestForm>([](TDoorlockTestForm* dialog) {
    dialog->findChild<QPushButton*>("WriteCardBtn")->click();
    dialog->reject();
  });
  mainForm.findChild<QAction*>("TestAction")->trigger();
  ASSERT_TRUE(pms.joinable());
  pms.join();

  EXPECT_TRUE(waitedForTheDialog);
  EXPECT_EQ(reply.Bytes,
            "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
            "<ResultMessage>发卡成功</ResultMessage><CardNo>20032405011030"
            "</CardNo></DoorResponse>" + std::string(1, '\0'));
  // The dialog's card was written and erased again by the request's.
  EXPECT_EQ(Encoders.Show(), "001002003" + std::string("2405011030") +
                                 "2405021230");
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{
                "串口打开成功: COM1", "门锁接口监听服务器已经启动...",
                "注销卡失败: 2", "发卡成功,卡号为:10012405011030",
                "新建房间000101",
                "收到消息: \r\n" + request.substr(0, request.size() - 1),
                "执行操作->", "注销卡成功", "发卡成功,卡号为:20032405011030",
                "新建房间010203", "房间(03)发卡成功", "完成一次操作"}));
  EXPECT_EQ(Rooms(), (std::vector<std::vector<std::string>>{
                         {"000101", "2024-05-01 10:30:00.000"},
                         {"010203", "2024-05-01 10:30:00.000"}}));
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0][7], "Test");
  EXPECT_EQ(records[1][7], "Guest");
}

}  // namespace
