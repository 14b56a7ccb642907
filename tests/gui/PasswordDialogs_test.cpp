/*
 * Checks the administrator password prompt and the dialog that changes the password, mostly
 * through CheckAdminPassword and ChangeAdminPassword. Both calls block while their dialog is open,
 * so a test first arms an answer with AnswerPrompt, AnswerChange or WhenOpens and then makes the
 * call. The password in force is SysOption->Password; a change replaces it in memory and saves it
 * to SysOption->FileName, and the tests look at both places. Messages to the user end up in Boxes.
 */
#include <sys/stat.h>

#include <QLabel>

#include "admin/AdminPassword.h"
#include "admin/PasswordGate.h"
#include "gui/ChangePasswordForm.h"
#include "tests/gui/GuiFixture.h"

namespace {

class PasswordDialogsTest : public TGuiTest {
 protected:
  // Fills both boxes of the next change dialog and clicks OK; keeps what
  // the dialog looked like afterwards, then cancels it when still open.
  void AnswerChange(const QString& password, const QString& confirmation) {
    // Captured by value because the handler runs after AnswerChange has returned. The capture
    // includes this, through which the two flags get out.
    WhenOpens<TChangePasswordForm>([=](TChangePasswordForm* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("edtPswd");
      auto* confirm = dialog->findChild<QLineEdit*>("edtConfirmPswd");
      edit->setText(password);
      confirm->setText(confirmation);
      dialog->findChild<QPushButton*>("btnOK")->click();
      // An accepted dialog is hidden by now. One that is still visible refused the entry or failed
      // to save, and must be rejected below, or ChangeAdminPassword would never return.
      StayedOpen = dialog->isVisible();
      TextsKept = edit->text() == password && confirm->text() == confirmation;
      if (StayedOpen) dialog->reject();
    });
  }

  bool Check(const QString& entry) {
    // Has to come first: the next line does not return until the prompt has been answered.
    AnswerPrompt(entry);
    return CheckAdminPassword(nullptr);
  }

  bool StayedOpen = false;
  bool TextsKept = false;
};

TEST_F(PasswordDialogsTest, PromptLooksAsDesigned) {
  TCheckPasswordForm prompt(nullptr);
  EXPECT_EQ(prompt.windowTitle().toStdString(), "请输入管理员密码");
  EXPECT_EQ(prompt.size(), QSize(306, 140));
  EXPECT_EQ(prompt.findChild<QLabel*>("Label1")->text().toStdString(),
            "密码：");
  auto* edit = prompt.findChild<QLineEdit*>("edtPswd");
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->geometry(), QRect(128, 36, 153, 20));
  auto* ok = prompt.findChild<QPushButton*>("btnOK");
  EXPECT_EQ(ok->text().toStdString(), "确定");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(prompt.findChild<QPushButton*>("btnCancel")->text().toStdString(),
            "取消");
}

TEST_F(PasswordDialogsTest, PlainStoredPasswordIsComparedExactly) {
  // A stored value need not be a hash; plain text is compared as it stands. Blanks around the
  // entry are dropped, so the second case matches, while another case, a mere beginning and an
  // empty entry do not.
  SysOption->Password = "Secret";
  const struct {
    const char* entry;
    bool accepted;
  } cases[] = {
      {"Secret", true}, {"  Secret\t ", true}, {"secret", false},
      {"Secre", false}, {"", false},
  };
  for (const auto& c : cases) {
    Boxes.clear();
    EXPECT_EQ(Check(c.entry), c.accepted) << c.entry;
    // A refused entry is reported once, an accepted one silently.
    EXPECT_EQ(Boxes.size(), c.accepted ? 0u : 1u) << c.entry;
  }
  // A stored value with blanks is not trimmed: only that exact text matches.
  SysOption->Password = " pad ";
  EXPECT_FALSE(Check("pad"));
}

TEST_F(PasswordDialogsTest, EnterConfirmsAndCancelOrEscapeRefuse) {
  WhenOpens<TCheckPasswordForm>([](TCheckPasswordForm* prompt) {
    auto* edit = prompt->findChild<QLineEdit*>("edtPswd");
    edit->setText("mirtel");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_TRUE(CheckAdminPassword(nullptr));

  WhenOpens<TCheckPasswordForm>([](TCheckPasswordForm* prompt) {
    // The right password is in the box, so the refusal can only come from the Escape key.
    prompt->findChild<QLineEdit*>("edtPswd")->setText("mirtel");
    QTest::keyClick(prompt, Qt::Key_Escape);
  });
  EXPECT_FALSE(CheckAdminPassword(nullptr));

  WhenOpens<TCheckPasswordForm>([](TCheckPasswordForm* prompt) {
    prompt->findChild<QPushButton*>("btnCancel")->click();
  });
  EXPECT_FALSE(CheckAdminPassword(nullptr));
  // Leaving the prompt is no wrong entry and brings no message.
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(PasswordDialogsTest, ChangeStoresTheTrimmedPasswordHashedWithAllKeys) {
  // The two texts differ only in their outer blanks, so they are equal only if both are trimmed
  // before they are compared.
  AnswerChange("  new pass ", "new pass");
  ChangeAdminPassword(nullptr);
  EXPECT_FALSE(StayedOpen);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "提示|管理员密码更改成功！");
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Information);

  // A second object reads the file afresh and shows what was saved, not what is in memory.
  TSysOption stored(SysOption->FileName);
  stored.Load();
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this prefix.
  EXPECT_EQ(stored.Password.rfind("$argon2id$", 0), 0u) << stored.Password;
  EXPECT_TRUE(VerifyAdminPassword(stored.Password, "new pass"));
  // Argon2 hashes are normally salted, so hashing once for memory and again for the file would
  // give two different texts.
  EXPECT_EQ(stored.Password, SysOption->Password);
  const std::string file = ReadWholeFile(SysOption->FileName);
  for (const char* key :
       {"Password=", "DoorlockPortNo=", "PolicePortNo=8885",
        "MemberPortNo=8883", "ScanPortNo=8881", "DelayMinutes=0",
        "DelayMinutes2=0", "UseNativeDoorlockDb=0", "SaveDoorlockRecord=0"})
    EXPECT_NE(file.find(key), std::string::npos) << key;

  EXPECT_TRUE(Check(" new pass"));
  EXPECT_FALSE(Check("mirtel"));
}

TEST_F(PasswordDialogsTest, EmptyNewPasswordIsRefused) {
  // Both entries trim to nothing and therefore agree. The message must be about emptiness, not
  // about a mismatch.
  AnswerChange("", "   ");
  ChangeAdminPassword(nullptr);
  EXPECT_TRUE(StayedOpen);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"提示|新密码不能为空，请重新输入！"});
  EXPECT_EQ(SysOption->Password, "mirtel");
  EXPECT_FALSE(std::filesystem::exists(SysOption->FileName));
  EXPECT_FALSE(Check("  "));
}

TEST_F(PasswordDialogsTest, WrongEntriesMakeTheNextPromptWaitLonger) {
  std::vector<TPasswordGate::TClock::duration> waits;
  // The gate gets a clock that stands still and a sleep that only notes its length, so the test
  // takes no real time and no part of a delay runs off between two checks.
  AdminPasswordGate().Restart(
      [] { return TPasswordGate::TClock::time_point{}; },
      [&waits](TPasswordGate::TClock::duration wait) { waits.push_back(wait); });
  EXPECT_FALSE(Check("wrong"));
  EXPECT_FALSE(Check("wrong again"));
  EXPECT_TRUE(Check("mirtel"));
  EXPECT_TRUE(Check("mirtel"));
  // The first check is free. The first wrong entry costs the second check 1 s, the next one costs
  // the third check 2 s. The third entry is right and clears the delay, so the fourth check adds
  // nothing.
  EXPECT_EQ(waits, (std::vector<TPasswordGate::TClock::duration>{
                       std::chrono::seconds(1), std::chrono::seconds(2)}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"提示|密码错误 ！",
                                                  "提示|密码错误 ！"}));
}

TEST_F(PasswordDialogsTest, MismatchOrCancelChangesNothing) {
  AnswerChange("alpha", "Alpha");
  ChangeAdminPassword(nullptr);
  EXPECT_TRUE(StayedOpen);
  EXPECT_TRUE(TextsKept);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "提示|您两次输入的密码不一致，请重新输入！");
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);

  WhenOpens<TChangePasswordForm>([](TChangePasswordForm* dialog) {
    // Two matching, valid entries: only the cancel button keeps them from being stored.
    dialog->findChild<QLineEdit*>("edtPswd")->setText("beta");
    dialog->findChild<QLineEdit*>("edtConfirmPswd")->setText("beta");
    dialog->findChild<QPushButton*>("btnCancel")->click();
  });
  ChangeAdminPassword(nullptr);

  EXPECT_EQ(SysOption->Password, "mirtel");
  EXPECT_FALSE(std::filesystem::exists(SysOption->FileName));
}

TEST_F(PasswordDialogsTest,
       UnwritableFileIsReportedAndTheNewPasswordStillApplies) {
  SetApplicationTitle(QStringLiteral("TaviroQuenta门锁接口"));
  const std::string before = "[SysOption]\r\nPassword=old\r\n";
  WriteWholeFile(SysOption->FileName, before);
  chmod(SysOption->FileName.c_str(), 0444);
  AnswerChange("next", "next");
  ChangeAdminPassword(nullptr);

  // The dialog stays open although the new password is already in force. AnswerChange then cancels
  // it, and that does not bring the old one back: memory has the new password, the file the old
  // one.
  EXPECT_TRUE(StayedOpen);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Caption.toStdString(), "TaviroQuenta门锁接口");
  EXPECT_EQ(Boxes[0].Text.toStdString(),
            "Unable to write to " + SysOption->FileName);
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(VerifyAdminPassword(SysOption->Password, "next"));
  EXPECT_EQ(ReadWholeFile(SysOption->FileName), before);
}

}  // namespace
