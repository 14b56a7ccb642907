/*
 * Drives the member card dialog through its child widgets, found by object name, and looks at what
 * reaches the device behind it. SetUp points the global MemberCardDevice at the fixture's own
 * Device, so a button click ends in a counter or in an entry in Writes or Reads that the test then
 * inspects. Text flows back the same way: what Device holds has to turn up in the two edit boxes.
 * Message boxes are gathered in Boxes, which stays empty except when the device throws.
 */
#include "gui/MemberTestForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "gui/DialogLook.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/TestMemberDevice.h"

namespace {

class MemberTestFormTest : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    // Form is a member and so already constructed when SetUp runs; its constructor cannot count on
    // this pointer, but every click can.
    MemberCardDevice = &Device;
  }
  void TearDown() override {
    // Device dies with the fixture, so the global must let go of it here or it would dangle into
    // the next test.
    MemberCardDevice = nullptr;
    TGuiTest::TearDown();
  }

  void Click(const char* button) {
    QTest::mouseClick(Form.findChild<QPushButton*>(button), Qt::LeftButton);
  }
  QLineEdit* Edit(const char* name) { return Form.findChild<QLineEdit*>(name); }
  QComboBox* CardType() { return Form.findChild<QComboBox*>("ChannelCmb"); }

  TTestMemberDevice Device;
  TMemberTestForm Form;
};

TEST_F(MemberTestFormTest, StartsWithTheHotelCardAndEmptyBoxes) {
  EXPECT_EQ(Form.windowTitle().toStdString(), "测试");
  EXPECT_EQ(Form.size(), QSize(441, 311));
  EXPECT_TRUE(CardType()->isEditable());
  ASSERT_EQ(CardType()->count(), 2);
  EXPECT_EQ(CardType()->itemText(1).toStdString(), "Taviro联盟卡");
  EXPECT_EQ(CardType()->currentText().toStdString(), "酒店会员卡");
  EXPECT_TRUE(Edit("CardNoEdit")->text().isEmpty());
  EXPECT_EQ(Edit("PasswordEdit")->echoMode(), QLineEdit::Password);
}

// The shared dialog font, which has the Chinese glyphs, on the dialog and
// every control on it.
TEST_F(MemberTestFormTest, UsesTheSharedDialogFont) {
  EXPECT_EQ(Form.font(), DialogFont());
  for (const QWidget* control :
       Form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    EXPECT_EQ(control->font(), DialogFont()) << control->objectName().toStdString();
}

TEST_F(MemberTestFormTest, PortAndBeepButtonsCallTheDeviceOnceEach) {
  Click("OpenPortBtn");
  Click("beepBtn");
  Click("ClosePortBtn");
  EXPECT_EQ(Device.OpenPorts, 1);
  EXPECT_EQ(Device.Beeps, 1);
  EXPECT_EQ(Device.ClosePorts, 1);
  EXPECT_EQ(Device.CallsWithoutLock, 0);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(MemberTestFormTest, ChannelIsMinusOneOnlyForTheHotelCardText) {
  // The cases share one dialog and build on each other. The untouched box gives -1, its second
  // entry 11, a typed text that is no entry also 11, and going back to the first entry gives -1
  // again, so a choice made earlier does not stick.
  const struct {
    std::function<void(QComboBox*)> Choose;
    int Channel;
  } cases[] = {
      {[](QComboBox*) {}, -1},
      {[](QComboBox* box) { box->setCurrentIndex(1); }, 11},
      {[](QComboBox* box) { box->setEditText("其他卡"); }, 11},
      {[](QComboBox* box) { box->setCurrentIndex(0); }, -1},
  };
  for (const auto& c : cases) {
    c.Choose(CardType());
    // Emptied for each case, so that element 0 below is this case's call and a second call would
    // show in the size.
    Device.Writes.clear();
    Device.Reads.clear();
    Click("WriteCardBtn");
    Click("ReadCardBtn");
    ASSERT_EQ(Device.Writes.size(), 1u);
    ASSERT_EQ(Device.Reads.size(), 1u);
    EXPECT_EQ(Device.Writes[0].Channel, c.Channel)
        << CardType()->currentText().toStdString();
    EXPECT_EQ(Device.Reads[0].Channel, c.Channel);
    EXPECT_FALSE(Device.Reads[0].Flag);
  }
}

TEST_F(MemberTestFormTest, WritePassesTheCardNumberBoxAndEmptyTexts) {
  Click("WriteCardBtn");
  Edit("CardNoEdit")->setText("M-100");
  Edit("PasswordEdit")->setText("not used");
  Click("WriteCardBtn");
  ASSERT_EQ(Device.Writes.size(), 2u);
  EXPECT_EQ(Device.Writes[0].CardNo, "");
  EXPECT_EQ(Device.Writes[1].CardNo, "M-100");
  // The joined text is empty only if all three parts are, so one comparison also shows that the
  // typed password went into none of them.
  EXPECT_EQ(Device.Writes[1].Text2 + Device.Writes[1].Text3 +
                Device.Writes[1].Text4,
            "");
}

TEST_F(MemberTestFormTest, ReadShowsTheNumberUnfilteredAndThePassword) {
  Device.CardNo = "8800-AB 12";
  Device.Password = "secret";
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoEdit")->text().toStdString(), "8800-AB 12");
  EXPECT_EQ(Edit("PasswordEdit")->text().toStdString(), "secret");

  // Only the number filled, and the read failed: what the device left shows.
  Device.Result = false;
  Device.CardNo = "77";
  // Reset means no value at all, not an empty one. The box still has to be emptied, or the
  // password of the first read would stay beside the new number.
  Device.Password.reset();
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoEdit")->text().toStdString(), "77");
  EXPECT_TRUE(Edit("PasswordEdit")->text().isEmpty());
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(MemberTestFormTest, ThrowingDeviceShowsItsErrorAndChangesNothing) {
  // Text placed beforehand makes an overwritten or cleared box visible after the exception.
  Edit("CardNoEdit")->setText("kept");
  Device.Throws = true;
  Click("ReadCardBtn");
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text.toStdString(), "card reader jammed");
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Edit("CardNoEdit")->text().toStdString(), "kept");
}

}  // namespace
