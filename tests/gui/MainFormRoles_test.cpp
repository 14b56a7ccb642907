// The main window when another build runs the police or member card role:
// title, memo line and port of the kind, and the Options and Test actions
// reaching the installed provider or device.
#include <QAction>
#include <QPlainTextEdit>

#include "gui/MainForm.h"
#include "gui/MemberTestForm.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/TestMemberDevice.h"
#include "tests/support/TestPoliceProvider.h"

namespace {

// Provider and Device are reached through global pointers that stay null until a test installs
// them, so a test can try the window both without and with one.
class MainFormRolesTest : public TGuiTest {
 protected:
  // The globals may point at members of this fixture, so they are cleared before those members are
  // destroyed.
  void TearDown() override {
    PoliceProvider = nullptr;
    MemberCardDevice = nullptr;
    TGuiTest::TearDown();
  }

  // The kind and ports are set before the form is built, because building it starts the listener.
  // Both roles get the same free port, so one probe serves whichever kind was asked for.
  std::unique_ptr<TMainForm> NewFormAs(int kind) {
    InterfaceKind = kind;
    const int port = FreePort();
    SysOption->PolicePortNo = port;
    SysOption->MemberPortNo = port;
    auto form = std::make_unique<TMainForm>();
    EXPECT_TRUE(PortAccepts(port));
    return form;
  }
  // trigger returns only after the action has run, modal dialogs included, so an answer must be
  // set up with WhenOpens beforehand.
  static void Trigger(TMainForm& form, const char* action) {
    form.findChild<QAction*>(action)->trigger();
  }
  static std::string Memo(TMainForm& form) {
    return form.findChild<QPlainTextEdit*>("InfoMemo")
        ->toPlainText()
        .toStdString();
  }

  TTestPoliceProvider Provider;
  TTestMemberDevice Device;
};

TEST_F(MainFormRolesTest, PoliceWindowIsTitledAndListensOnItsPort) {
  auto form = NewFormAs(kPoliceInterface);
  EXPECT_EQ(form->windowTitle().toStdString(), "TaviroQuenta公安接口");
  EXPECT_EQ(Memo(*form), "公安接口监听服务器已经启动...");
}

TEST_F(MainFormRolesTest, PoliceTestShowsTheCurrentGuestText) {
  auto form = NewFormAs(kPoliceInterface);
  Trigger(*form, "TestAction");
  EXPECT_TRUE(Boxes.empty()) << "no provider: nothing happens";

  PoliceProvider = &Provider;
  Trigger(*form, "TestAction");  // no current guest: an empty text
  Provider.Guest = SampleGuest();
  Trigger(*form, "TestAction");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "TaviroQuenta公安接口|",
                            std::string("TaviroQuenta公安接口|") +
                                SampleGuestXml()}));
  EXPECT_EQ(Boxes[1].Icon, QMessageBox::NoIcon);
  EXPECT_EQ(Provider.CallsWithoutLock, 0);

  // The gender has to be a number, so M makes the text fail; the failure arrives as a third box,
  // with the error icon.
  Provider.Guest->GenderID = "M";
  Trigger(*form, "TestAction");
  ASSERT_EQ(Boxes.size(), 3u);
  EXPECT_EQ(Boxes[2].Text.toStdString(), "'M' is not a valid integer value");
  EXPECT_EQ(Boxes[2].Icon, QMessageBox::Critical);
}

TEST_F(MainFormRolesTest, PoliceOptionsAskForThePasswordFirst) {
  PoliceProvider = &Provider;
  auto form = NewFormAs(kPoliceInterface);
  WhenOpens<TCheckPasswordForm>(
      [](TCheckPasswordForm* prompt) { prompt->reject(); });
  Trigger(*form, "OptionAction");
  EXPECT_EQ(Provider.OptionForms, 0);
  AnswerPrompt("mirtel");
  Trigger(*form, "OptionAction");
  EXPECT_EQ(Provider.OptionForms, 1);
  EXPECT_EQ(Provider.CallsWithoutLock, 0);
}

TEST_F(MainFormRolesTest, MemberWindowOpensTheTestDialogAndTheOptions) {
  auto form = NewFormAs(kMemberInterface);
  EXPECT_EQ(form->windowTitle().toStdString(), "TaviroQuenta会员卡接口");
  EXPECT_EQ(Memo(*form), "会员卡接口监听服务器已经启动...");

  bool opened = false;
  WhenOpens<TMemberTestForm>([&](TMemberTestForm* dialog) {
    opened = true;
    dialog->reject();
  });
  Trigger(*form, "TestAction");
  // The answer polls every 10 ms, so running events for 100 ms gives it time to catch a dialog
  // opened by mistake.
  QTest::qWait(100);
  EXPECT_FALSE(opened) << "no device: nothing happens";

  MemberCardDevice = &Device;
  // The first answer is still waiting, so either one may close the dialog, and both set opened.
  // One left over cannot take the password prompt below, as it matches only TMemberTestForm.
  WhenOpens<TMemberTestForm>([&](TMemberTestForm* dialog) {
    opened = true;
    dialog->reject();
  });
  Trigger(*form, "TestAction");
  EXPECT_TRUE(opened);

  AnswerPrompt("mirtel");
  Trigger(*form, "OptionAction");
  EXPECT_EQ(Device.OptionForms, 1);
  EXPECT_EQ(Device.CallsWithoutLock, 0);
}

}  // namespace
