/*
 * Checks the options dialog against an Option.ini on disk. A test writes and loads the file,
 * builds the dialog, which takes its selections from the loaded values, changes the boxes and
 * presses a button; then it compares the file, the values in Option and the message boxes. Loading
 * must come before the dialog is built. The last two tests go through the main window's commands
 * instead, where the answers to the prompt and to the dialogs have to be armed before the command
 * is triggered.
 */
#include "gui/OptionForm.h"

#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <fstream>

#include "gui/MainForm.h"
#include "tests/gui/DoorlockDialogFixture.h"

namespace {

// Caption and text with a bar between them, the form in which BoxTexts gives a box.
const char kRestart[] = "提示|请重新启动程序,以启用设置的参数！";

class OptionFormTest : public TDoorlockDialogTest {
 protected:
  void WriteOptionIni(const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so Load on the next line
    // finds the complete text. Binary mode keeps the line ends exactly as the test wrote them.
    std::ofstream(Dir.File("Option.ini"), std::ios::binary) << text;
    Options->Load();
  }
  std::string OptionIni() const { return ReadWholeFile(Dir.File("Option.ini")); }

  static QComboBox* Box(TOptionForm& form, const char* name) {
    return form.findChild<QComboBox*>(name);
  }
  static void PressOK(TOptionForm& form) {
    // click() runs the connected slots before it returns, even on a dialog that was never shown,
    // so the outcome can be checked on the very next line.
    form.findChild<QPushButton*>("OKBtn")->click();
  }
};

TEST_F(OptionFormTest, ControlsSitWhereDesigned) {
  TOptionForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Corvel门锁接口配置");
  EXPECT_EQ(form.size(), QSize(331, 143));
  // Equal limits mean that the user cannot resize the window.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  struct TPlace {
    const char* Name;
    QRect Rect;
    // Null for the combo boxes: they have no fixed text, and their entries are checked after the
    // loop.
    const char* Text;
  } places[] = {
      {"Label1", {48, 19, 65, 13}, "门锁类型："},
      {"DoorlockTypeCmb", {120, 16, 137, 21}, nullptr},
      {"Label2", {60, 52, 48, 13}, "端    口："},
      {"PortNameCmb", {120, 48, 137, 21}, nullptr},
      {"OKBtn", {64, 100, 73, 23}, "确定"},
      {"CancelBtn", {184, 100, 73, 23}, "取消"},
  };
  for (const TPlace& place : places) {
    auto* widget = form.findChild<QWidget*>(place.Name);
    ASSERT_NE(widget, nullptr) << place.Name;
    EXPECT_EQ(widget->geometry(), place.Rect) << place.Name;
    // Stays empty for a combo box, where both casts give null.
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    if (place.Text) {
      EXPECT_EQ(text.toStdString(), place.Text) << place.Name;
    }
  }
  QComboBox* type = Box(form, "DoorlockTypeCmb");
  EXPECT_TRUE(type->isEditable());
  ASSERT_EQ(type->count(), 1);
  EXPECT_EQ(type->itemText(0).toStdString(), "IC (3.2.1版)");
  QComboBox* port = Box(form, "PortNameCmb");
  // The port must come from the list, while the type box above also takes free text. This is why
  // an unknown port and an unknown type fare differently in the next test.
  EXPECT_FALSE(port->isEditable());
  QStringList ports;
  for (int i = 0; i < port->count(); ++i) ports << port->itemText(i);
  EXPECT_EQ(ports.join(',').toStdString(), "COM1,COM2,COM3,COM4,COM5,COM6");
  EXPECT_TRUE(form.findChild<QPushButton*>("OKBtn")->isDefault());
}

// What the dialog shows for what Option.ini holds, and what OK then stores.
TEST_F(OptionFormTest, PreselectsThePortWhateverItsCaseAndOKStoresTheSelection) {
  // In the first case com2 finds COM2, the second entry, so the index is 1 and OK stores the
  // spelling of the list. COM9 is no entry: nothing is selected, the index is -1 and OK stores an
  // empty port, while the unknown type Mifare survives as free text. Without a file the dialog
  // shows COM1 and RF, and OK creates the file with them.
  struct TCase {
    const char* Ini;  // nullptr: no file
    int Index;
    const char* Type;
    const char* Stored;  // the section OK leaves behind
  } cases[] = {
      {"[DoorlockOption]\nPortName=com2\nDoorlockType=IC (3.2.1版)\n", 1,
       "IC (3.2.1版)",
       "[DoorlockOption]\nPortName=COM2\nDoorlockType=IC (3.2.1版)\n"},
      {"[DoorlockOption]\nPortName=COM9\nDoorlockType=Mifare\n", -1, "Mifare",
       "[DoorlockOption]\nPortName=\nDoorlockType=Mifare\n"},
      {nullptr, 0, "RF", "[DoorlockOption]\nPortName=COM1\nDoorlockType=RF\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ini ? c.Ini : "no Option.ini");
    // Removed each time so that the last case really finds no file. Load runs in that case too, or
    // the values of the case before would still be in memory.
    std::remove(Dir.File("Option.ini").c_str());
    if (c.Ini) WriteOptionIni(c.Ini);
    else Options->Load();
    Boxes.clear();

    TOptionForm form;
    EXPECT_EQ(Box(form, "PortNameCmb")->currentIndex(), c.Index);
    EXPECT_EQ(Box(form, "DoorlockTypeCmb")->currentText().toStdString(), c.Type);
    PressOK(form);
    // A dialog's result is Rejected until it is closed otherwise, so this shows that OK did close
    // it.
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kRestart});
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Information);
    EXPECT_EQ(OptionIni(), c.Stored);
  }
}

TEST_F(OptionFormTest, OKWritesBothKeysAndKeepsEveryOtherLine) {
  // The two keys that change stand among others, with a comment and a foreign section above them,
  // so a save that reorders, drops or rewrites lines cannot match the expected text.
  WriteOptionIni(
      "; written by the installer\n"
      "[SysOption]\nDoorlockPortNo=8886\nPassword=abc\n\n"
      "[DoorlockOption]\nDelayMinutes=10\nPortName=COM1\nDoorlockType=RF\n"
      "SaveDoorlockRecord=1\n");
  TOptionForm form;
  Box(form, "PortNameCmb")->setCurrentIndex(2);
  // A type of one's own, typed into the box, is stored as typed.
  QComboBox* type = Box(form, "DoorlockTypeCmb");
  // Keystrokes go in at the cursor; with the old text selected they replace RF instead of adding
  // to it.
  type->lineEdit()->selectAll();
  QTest::keyClicks(type->lineEdit(), "Mifare 2");
  PressOK(form);
  EXPECT_EQ(OptionIni(),
            "; written by the installer\n"
            "[SysOption]\nDoorlockPortNo=8886\nPassword=abc\n\n"
            "[DoorlockOption]\nDelayMinutes=10\nPortName=COM3\n"
            "DoorlockType=Mifare 2\nSaveDoorlockRecord=1\n");
  // OK has to update the values in memory as well as the file.
  EXPECT_EQ(Option->PortName, "COM3");
  EXPECT_EQ(Option->DoorlockType, "Mifare 2");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kRestart});
}

// A save that fails is shown instead of the restart message, the dialog
// closes as OK, and the new values stay in memory; the file is untouched.
TEST_F(OptionFormTest, FailedSaveIsShownAndTheValuesStayInMemory) {
  const std::string original =
      "[DoorlockOption]\nPortName=COM1\nDoorlockType=RF\n";
  struct TCase {
    bool ReadOnly;
    const char* Type;
    std::string Error;
  } cases[] = {
      {true, "RF", "Unable to write to " + Dir.File("Option.ini")},
      // A line break would smuggle keys of its own into the file.
      {false, "RF\r\n[SysOption]\r\nPassword=",
       "DoorlockType cannot be saved: it holds a line break"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    // The case before leaves the file read-only, and WriteOptionIni does not notice a failed
    // write. The result is ignored because there may be no file yet.
    chmod(Dir.File("Option.ini").c_str(), 0644);
    WriteOptionIni(original);
    if (c.ReadOnly) {
      ASSERT_EQ(chmod(Dir.File("Option.ini").c_str(), 0444), 0);
    }
    Boxes.clear();

    TOptionForm form;
    Box(form, "PortNameCmb")->setCurrentIndex(4);
    // The text is set rather than typed, since a Return key would not put a line break into the
    // box.
    Box(form, "DoorlockTypeCmb")->setEditText(QString::fromStdString(c.Type));
    PressOK(form);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(Boxes.size(), 1u);
    // Errors carry the application title, unlike the restart message with its own caption.
    EXPECT_EQ(Boxes[0].Caption.toStdString(), ApplicationTitle().toStdString());
    EXPECT_EQ(Boxes[0].Text.toStdString(), c.Error);
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Option->PortName, "COM5");
    // Even the type with the line break stays in memory: the refusal concerns the file alone.
    EXPECT_EQ(Option->DoorlockType, c.Type);
    EXPECT_EQ(OptionIni(), original);
  }
}

// Reached from the main window's options command through the IC driver,
// after the password; cancel leaves Option and the file as they were.
TEST_F(OptionFormTest, OptionsCommandOpensItAfterThePassword) {
  WriteOptionIni("[DoorlockOption]\nPortName=COM4\n");
  TMainForm mainForm;
  AnswerPrompt("mirtel");
  std::string shownPort;
  // The command does not return while the dialog is open, so the handler must close it. What the
  // test needs later is copied out, as the dialog may be gone by then.
  WhenOpens<TOptionForm>([&](TOptionForm* form) {
    shownPort = Box(*form, "PortNameCmb")->currentText().toStdString();
    // Cancel needs a change to discard: with COM1 selected, a dialog that stored its boxes anyway
    // would no longer leave COM4 behind.
    Box(*form, "PortNameCmb")->setCurrentIndex(0);
    form->findChild<QPushButton*>("CancelBtn")->click();
  });
  mainForm.findChild<QAction*>("OptionAction")->trigger();
  EXPECT_EQ(shownPort, "COM4");
  EXPECT_EQ(Option->PortName, "COM4");
  EXPECT_EQ(OptionIni(), "[DoorlockOption]\nPortName=COM4\n");
  EXPECT_TRUE(Boxes.empty());
}

// After the password prompt the options dialog opens centred over the main
// window, as the test dialog does (the prompt, just closed, is no place to
// centre on).
TEST_F(OptionFormTest, OptionsAndTestDialogsOpenCentredOverTheMainWindow) {
  TMainForm mainForm;
  // An odd place away from the corner, so that a dialog put at a default position is unlikely to
  // pass by chance.
  mainForm.move(137, 91);
  mainForm.show();
  QApplication::setActiveWindow(&mainForm);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainForm));
  // Measured with the window frame, as for the two dialogs, so that like is compared with like.
  const QPoint centre = mainForm.frameGeometry().center();

  QPoint optionsCentre, testCentre;
  AnswerPrompt("mirtel");
  WhenOpens<TOptionForm>([&](TOptionForm* form) {
    optionsCentre = form->frameGeometry().center();
    form->reject();
  });
  mainForm.findChild<QAction*>("OptionAction")->trigger();
  // This handler takes any QDialog, so it is armed only after the options command is done; earlier
  // it could have caught the options dialog.
  WhenOpens<QDialog>([&](QDialog* form) {
    testCentre = form->frameGeometry().center();
    form->reject();
  });
  mainForm.findChild<QAction*>("TestAction")->trigger();

  // A pixel or two each way from halving odd sizes; the fault was 40.
  EXPECT_LE((optionsCentre - centre).manhattanLength(), 4)
      << optionsCentre.x() << "," << optionsCentre.y() << " vs " << centre.x()
      << "," << centre.y();
  // The length is the sum of both offsets: 2 across and 2 down still pass, 3 and 2 do not.
  EXPECT_LE((testCentre - centre).manhattanLength(), 4)
      << testCentre.x() << "," << testCentre.y();
}

}  // namespace
