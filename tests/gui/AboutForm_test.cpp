/*
 * Checks the about dialog: its caption and title follow the global InterfaceKind, while the
 * version, the size and the empty, disabled memo are the same for the three kinds. A second test
 * opens it through ShowAboutDialog and closes it with the OK button.
 */
#include "gui/AboutForm.h"

#include <QLabel>
#include <QPlainTextEdit>

#include "tests/gui/GuiFixture.h"

namespace {

class AboutFormTest : public TGuiTest {};

TEST_F(AboutFormTest, TextsFollowTheInterfaceKind) {
  const struct {
    int kind;
    const char* caption;
    const char* title;
  } cases[] = {
      {kDoorlockInterface, "关于 TaviroQuenta门锁接口", "TaviroQuenta门锁接口"},
      {kPoliceInterface, "关于 TaviroQuenta公安接口", "TaviroQuenta公安接口"},
      {kMemberInterface, "关于...", "TaviroQuenta会员卡接口"},
  };
  for (const auto& c : cases) {
    // Has to be set before the form is built, as the texts are read straight after construction.
    InterfaceKind = c.kind;
    TAboutForm form;
    const auto label = [&](const char* name) {
      return form.findChild<QLabel*>(name)->text().toStdString();
    };
    EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
    EXPECT_EQ(label("lblAppTitle"), c.title);
    EXPECT_EQ(label("lblVersion"), "版本 1.0.0.0");
    EXPECT_FALSE(label("lblCopyright").empty());
    EXPECT_FALSE(label("lblCompany").empty());
    auto* memo = form.findChild<QPlainTextEdit*>("mmo");
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_FALSE(memo->isEnabled());
    EXPECT_EQ(form.size(), QSize(413, 262));
  }
}

TEST_F(AboutFormTest, OkClosesTheDialog) {
  bool answered = false;
  // Registered before the dialog opens, since the click must come while ShowAboutDialog is still
  // running.
  WhenOpens<TAboutForm>([&](TAboutForm* form) {
    answered = true;
    form->findChild<QPushButton*>("btnOK")->click();
  });
  ShowAboutDialog();
  EXPECT_TRUE(answered);
}

}  // namespace
