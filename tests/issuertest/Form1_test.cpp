// The card issuer test window on the stand-in encoder: its layout and start
// texts, and each button with the message it shows for every result code.
#include "issuertest/Form1.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include "tests/issuertest/IssuerTestSupport.h"

namespace {

// The window is built on first use, so a test can write info.ini or put a card on the simulated
// encoder beforehand. Controls are found by object name, and the boxes that clicks cause collect
// in Boxes of the base fixture until a test clears them.
class Form1Test : public IssuerTest {
 protected:
  // The window as the program shows it; the clock is fixed first so that
  // the dates set on showing are known.
  TForm1& ShownForm() {
    // Later calls return the same window, so text typed into a box is still there at the next
    // click.
    if (!FForm) {
      // With this date the pickers start on 1 May and 3 May. The 09:15 differs from the 14:35 the
      // time pickers must show, so a time taken from the clock would be noticed.
      SetClockForTesting([] { return StrToDateTime("2024-05-02 09:15"); });
      FForm = std::make_unique<TForm1>();
      FForm->show();
    }
    return *FForm;
  }
  template <typename T>
  T* Control(const char* name) {
    // The lookup matches the type as well as the object name: a label's name asked for as a
    // QLineEdit gives null.
    T* control = ShownForm().findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  std::string Text(const char* edit) {
    return Control<QLineEdit>(edit)->text().toStdString();
  }
  void Click(const char* button) {
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
  }
  void OpenPortWithoutBoxes() {
    Click("BOpenPort");
    // Boxes must already be empty before the click, so a test that opens the port again has to
    // clear earlier boxes. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(Boxes.empty()) << Boxes[0].Text;
  }

  void TearDown() override {
    // The window goes first, while the message box hook, the fixed clock and the scratch working
    // directory are still in place; the base class then undoes those.
    FForm.reset();
    IssuerTest::TearDown();
  }

 private:
  std::unique_ptr<TForm1> FForm;
};

TEST_F(Form1Test, LayoutAndStartTexts) {
  TForm1& form = ShownForm();
  EXPECT_EQ(form.windowTitle().toStdString(), "AmbrinDelto发卡机接口");
  // size() leaves out the window frame, which accounts for the other 8 by 27 pixels.
  EXPECT_EQ(form.size(), QSize(277, 213));  // 285 x 240 with its frame
  EXPECT_EQ(form.pos(), QPoint(461, 309));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

  const struct {
    const char* name;
    QRect geometry;
    const char* text;  // nullptr: a picker
  } controls[] = {
      {"Building", {16, 8, 38, 20}, "楼号"},
      {"Edit2", {88, 8, 173, 24}, "008"},
      {"Floor", {16, 32, 38, 20}, "楼层"},
      {"Edit3", {88, 32, 173, 24}, "001"},
      {"Room", {16, 56, 38, 19}, "房号"},
      {"Edit1", {88, 56, 173, 24}, "001"},
      {"number", {16, 80, 36, 20}, "卡号"},
      {"Edit4", {88, 80, 173, 24}, "1"},
      {"bdate", {16, 104, 62, 20}, "开始时间"},
      {"DateTimePicker1", {88, 104, 96, 24}, nullptr},
      {"DateTimePicker3", {184, 104, 78, 24}, nullptr},
      {"edate", {16, 136, 62, 20}, "结束时间"},
      {"DateTimePicker2", {88, 136, 96, 24}, nullptr},
      {"DateTimePicker4", {184, 136, 78, 24}, nullptr},
      {"BOpenPort", {16, 176, 54, 25}, "打开串口"},
      {"BRead", {72, 176, 46, 25}, "读卡"},
      {"BWrite", {120, 176, 45, 25}, "写卡"},
      {"BCancel", {168, 176, 45, 25}, "注销"},
      {"BClossPort", {216, 176, 55, 25}, "关闭串口"},
  };
  // Looked up as plain QWidget because the table mixes labels, edits, buttons and pickers; the
  // casts below find out which kind each one is.
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    auto* control = form.findChild<QWidget*>(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), c.geometry);
    // For pickers only the geometry is compared here; their dates and times are checked after the
    // loop.
    if (!c.text) continue;
    // Stays empty for a control that is none of the three kinds below, so the comparison with the
    // table's text then fails.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control)) {
      text = label->text();
      EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      text = edit->text();
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      text = button->text();
    }
    EXPECT_EQ(text.toStdString(), c.text);
  }

  // Shown on 2024-05-02: the day before and the day after, both at 14:35.
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker1")->date(), QDate(2024, 5, 1));
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker2")->date(), QDate(2024, 5, 3));
  EXPECT_EQ(Control<QTimeEdit>("DateTimePicker3")->time(), QTime(14, 35));
  EXPECT_EQ(Control<QTimeEdit>("DateTimePicker4")->time(), QTime(14, 35));
}

TEST_F(Form1Test, CaptionFromInfoIni) {
  // Written before ShownForm() builds the window, so the caption is there whenever the window
  // reads it.
  WriteInfoIni("caption=前台发卡机\n");
  EXPECT_EQ(ShownForm().windowTitle().toStdString(), "前台发卡机");
}

TEST_F(Form1Test, OpenPortPassesThePortUnchangedAndBeepsOnSuccess) {
  // Without info.ini: port 1.
  OpenPortWithoutBoxes();
  // The beep counter of a port shows which port was really opened: one beep for each successful
  // press.
  EXPECT_EQ(Encoder({"beeps"}).Out, "1");

  // The port is read again at each press.
  WriteInfoIni("port=3\n");
  OpenPortWithoutBoxes();
  EXPECT_EQ(Sim({"--port", "3", "beeps"}).Out, "1");
  // Still 1 after the second press, so that press went to port 3 and left port 1 alone.
  EXPECT_EQ(Encoder({"beeps"}).Out, "1");
}

// Each row arms one failure, clicks the button and compares the box. Several codes share a text
// (read 6, 8 and 10), while cancel puts unlisted codes into it, as in 注销卡错误9. Opening shows a box
// for code 1 but none for 2 or 255.
TEST_F(Form1Test, EachResultCodeShowsItsMessage) {
  const struct {
    const char* op;
    const char* button;
    int code;
    const char* message;  // nullptr: no box
  } cases[] = {
      {"open", "BOpenPort", 1, "系统路径不正确"},
      {"open", "BOpenPort", 2, nullptr},
      {"open", "BOpenPort", 255, nullptr},
      {"read", "BRead", 1, "无卡"},
      {"read", "BRead", 2, "非法卡"},
      {"read", "BRead", 3, "密码错误"},
      {"read", "BRead", 4, "串口通信错误"},
      {"read", "BRead", 5, "授权码不相等"},
      {"read", "BRead", 6, "读卡错误"},
      {"read", "BRead", 7, "是新卡"},
      {"read", "BRead", 8, "读卡错误"},
      {"read", "BRead", 9, "不是客人卡"},
      {"read", "BRead", 10, "读卡错误"},
      {"issue", "BWrite", 1, "无卡"},
      {"issue", "BWrite", 2, "非法卡"},
      {"issue", "BWrite", 3, "密码错误"},
      {"issue", "BWrite", 4, "串口通信错误"},
      {"issue", "BWrite", 5, "授权码不相等"},
      {"issue", "BWrite", 6, "不是新卡"},
      {"issue", "BWrite", 7, "写卡错误"},
      {"issue", "BWrite", 9, "写卡错误"},
      {"cancel", "BCancel", 1, "无卡"},
      {"cancel", "BCancel", 2, "不是客人卡"},
      {"cancel", "BCancel", 3, "密码错误"},
      {"cancel", "BCancel", 4, "串口通信错误"},
      {"cancel", "BCancel", 5, "授权码不相等"},
      {"cancel", "BCancel", 6, "注销卡错误6"},
      {"cancel", "BCancel", 9, "注销卡错误9"},
      {"cancel", "BCancel", 255, "注销卡错误255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.code));
    // Opened before arming, so the failure meets the row's own click. After the row for open with
    // code 1 this also needs the armed failure to be used up, or the box would appear again here.
    OpenPortWithoutBoxes();
    Arm(c.op, c.code);
    Click(c.button);
    if (c.message) {
      // ASSERT rather than EXPECT, because Boxes[0] is read next.
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0].Text, c.message);
      EXPECT_EQ(Boxes[0].Icon, QMessageBox::NoIcon);
    } else {
      EXPECT_TRUE(Boxes.empty());
    }
    // Without this the next round's OpenPortWithoutBoxes() would trip over the box of this one.
    Boxes.clear();
  }
  EXPECT_EQ(Card(), "none");  // no armed failure touched the encoder
}

TEST_F(Form1Test, ReadFillsTheControlsFromTheCard) {
  // The text splits into 012, 034, 045, then start 2405011435 and end 2405021200. The serial is
  // separate from the text and ends up in Edit4.
  ASSERT_EQ(Encoder({"put", "01203404524050114352405021200", "--serial",
                     "4242"}).ExitCode, 0);
  OpenPortWithoutBoxes();
  Click("BRead");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"读卡成功"});
  // Building is in Edit2, floor in Edit3 and room in Edit1: the numbers in the names do not follow
  // the order on the card.
  EXPECT_EQ(Text("Edit2"), "012");
  EXPECT_EQ(Text("Edit3"), "034");
  EXPECT_EQ(Text("Edit1"), "045");
  EXPECT_EQ(Text("Edit4"), "4242");
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker1")->date(), QDate(2024, 5, 1));
  EXPECT_EQ(Control<QTimeEdit>("DateTimePicker3")->time(), QTime(14, 35));
  // The card's start equals the window's start values, so it is the end, 2 May 12:00 instead of 3
  // May 14:35, that proves the pickers were changed.
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker2")->date(), QDate(2024, 5, 2));
  EXPECT_EQ(Control<QTimeEdit>("DateTimePicker4")->time(), QTime(12, 0));
}

TEST_F(Form1Test, ReadOfANewCardShowsItsNumberOnly) {
  // A put without card text leaves a blank card, here with serial 77.
  ASSERT_EQ(Encoder({"put", "--serial", "77"}).ExitCode, 0);
  OpenPortWithoutBoxes();
  Click("BRead");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"是新卡"});
  EXPECT_EQ(Text("Edit4"), "77");
  EXPECT_EQ(Text("Edit1"), "001");
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker1")->date(), QDate(2024, 5, 1));
}

TEST_F(Form1Test, ReadOfAnImpossibleDateStopsWithAConversionError) {
  // Start on 31 April.
  ASSERT_EQ(Encoder({"put", "00200300424043112002405021200", "--serial",
                     "5"}).ExitCode, 0);
  OpenPortWithoutBoxes();
  Click("BRead");
  // The success box comes first because the read itself worked; the second box reports the date
  // that does not convert.
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Text, "读卡成功");
  EXPECT_EQ(Boxes[1].Icon, QMessageBox::Critical);
  // The boxes before the times have their new contents, the pickers not.
  EXPECT_EQ(Text("Edit2"), "002");
  EXPECT_EQ(Text("Edit1"), "004");
  EXPECT_EQ(Text("Edit4"), "5");
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker1")->date(), QDate(2024, 5, 1));
  // The card's end, 2 May, is a valid date, but the start fails before it, so the picker keeps 3
  // May.
  EXPECT_EQ(Control<QDateEdit>("DateTimePicker2")->date(), QDate(2024, 5, 3));
}

TEST_F(Form1Test, WriteWritesTheStartValuesWithoutErasingFirst) {
  // A blank card must be on the encoder, since writing to any other is answered with 不是新卡.
  ASSERT_EQ(Encoder({"put"}).ExitCode, 0);
  OpenPortWithoutBoxes();
  Click("BWrite");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"写卡成功"});
  const std::string written = "008001001" "2405011435" "2405031435";
  EXPECT_EQ(Card(), written);

  // A written card is not erased to write it again.
  Boxes.clear();
  // The changed room would make the text start with 008001002, so a second write could not pass
  // unnoticed in the card comparison below.
  Control<QLineEdit>("Edit1")->setText("002");
  Click("BWrite");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"不是新卡"});
  EXPECT_EQ(Card(), written);
}

TEST_F(Form1Test, WriteWithACodeThatIsNoNumberWritesNothing) {
  ASSERT_EQ(Encoder({"put"}).ExitCode, 0);
  OpenPortWithoutBoxes();
  // The floor code no longer converts, so the card text cannot be built and the encoder is not
  // asked to write.
  Control<QLineEdit>("Edit3")->setText("1a");
  Click("BWrite");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
  // The message has to contain the rejected text, so the user can tell which box to correct.
  EXPECT_NE(Boxes[0].Text.find("1a"), std::string::npos) << Boxes[0].Text;
  EXPECT_EQ(Card(), "blank");
}

TEST_F(Form1Test, CancelErasesTheCardAndCloseShowsNothing) {
  ASSERT_EQ(Encoder({"put", "00800100124050114352405031435"}).ExitCode, 0);
  OpenPortWithoutBoxes();
  Click("BCancel");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"注销卡成功"});
  EXPECT_EQ(Card(), "blank");

  // Clears the cancel message, so that the check after closing sees only boxes caused by closing.
  Boxes.clear();
  Click("BClossPort");
  EXPECT_TRUE(Boxes.empty());
  // The port is closed: the stand-in answers a communication error.
  Click("BRead");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"串口通信错误"});
}

}  // namespace
