/*
 * Lays out the test dialog at fixed positions and ties each button to a handler run through
 * RunShowingErrors, so that an error from the device ends in a box. The port and beep handlers
 * reach the device through WithDevice; reading and writing go through ReadMemberCardData and
 * WriteMemberCardData, with the channel taken from the card type box. ShowMemberTestDialog looks
 * for a device before it opens the dialog.
 */
#include "gui/MemberTestForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "gui/DialogLook.h"
#include "member/BaseMember.h"
#include "gui/MessageBoxes.h"

namespace {

// A device call of a button, serialised with the listener's requests. The
// dialog only opens with a device installed; one removed since is a no-op.
void WithDevice(const std::function<void(TBaseMember&)>& call) {
  // One lock covers both the null test and the call, so a device swapped under the same lock
  // cannot change between them.
  TMutexLock lock(MemberCardDeviceLock);
  if (MemberCardDevice) call(*MemberCardDevice);
}

}  // namespace

TMemberTestForm::TMemberTestForm(QWidget* owner) : QDialog(owner) {
  // The shared dialog font (SetUpFixedDialog's), which shows the Chinese
  // labels.
  SetUpFixedDialog(this, QStringLiteral("测试"), 441, 311);

  OpenPortBtn = PlaceButton(this, "OpenPortBtn", QStringLiteral("打开串口"),
                            24, 16, 75, 25);
  beepBtn = PlaceButton(this, "beepBtn", QStringLiteral("Beep"), 160, 16, 75,
                        25);
  ClosePortBtn = PlaceButton(this, "ClosePortBtn", QStringLiteral("关闭串口"),
                             296, 16, 75, 25);
  Label3 = PlaceLabel(this, "Label3", QStringLiteral("类型"), 94, 83);
  ChannelCmb = new QComboBox(this);
  ChannelCmb->setObjectName(QStringLiteral("ChannelCmb"));
  // Being editable, the box can hold a text that is not in its list, so Channel goes by the text
  // and not by the index.
  ChannelCmb->setEditable(true);
  ChannelCmb->addItems(
      {QStringLiteral("酒店会员卡"), QStringLiteral("Taviro联盟卡")});
  ChannelCmb->setCurrentIndex(0);
  ChannelCmb->move(150, 77);
  ChannelCmb->resize(169, ChannelCmb->sizeHint().height());
  Label1 = PlaceLabel(this, "Label1", QStringLiteral("卡号"), 94, 133);
  CardNoEdit = new QLineEdit(this);
  CardNoEdit->setObjectName(QStringLiteral("CardNoEdit"));
  CardNoEdit->setGeometry(150, 125, 169, 21);
  Label2 = PlaceLabel(this, "Label2", QStringLiteral("密码:"), 94, 173);
  PasswordEdit = PlacePasswordEdit(this, "PasswordEdit", 150, 165, 169, 21);
  ReadCardBtn = PlaceButton(this, "ReadCardBtn", QStringLiteral("读卡"), 118,
                            221, 75, 25);
  WriteCardBtn = PlaceButton(this, "WriteCardBtn", QStringLiteral("写卡"), 238,
                             221, 75, 25);

  // Tab order as designed: open, close, card number, password, read, write,
  // beep, card type.
  setTabOrder(OpenPortBtn, ClosePortBtn);
  // Each call places its second widget right after its first, so the calls form a chain and their
  // order matters; a new control has to be linked into it.
  setTabOrder(ClosePortBtn, CardNoEdit);
  setTabOrder(CardNoEdit, PasswordEdit);
  setTabOrder(PasswordEdit, ReadCardBtn);
  setTabOrder(ReadCardBtn, WriteCardBtn);
  setTabOrder(WriteCardBtn, beepBtn);
  setTabOrder(beepBtn, ChannelCmb);

  // The inner lambda copies the member pointer because it runs long after this constructor has
  // returned.
  const auto bind = [this](QPushButton* button,
                           void (TMemberTestForm::*click)()) {
    connect(button, &QPushButton::clicked, this, [this, click] {
      RunShowingErrors(this, [this, click] { (this->*click)(); });
    });
  };
  bind(OpenPortBtn, &TMemberTestForm::OpenPortBtnClick);
  bind(ClosePortBtn, &TMemberTestForm::ClosePortBtnClick);
  bind(beepBtn, &TMemberTestForm::beepBtnClick);
  bind(ReadCardBtn, &TMemberTestForm::ReadCardBtnClick);
  bind(WriteCardBtn, &TMemberTestForm::WriteCardBtnClick);
}

int TMemberTestForm::Channel() const {
  return ChannelForCardType(ChannelCmb->currentText().toStdString());
}

void TMemberTestForm::OpenPortBtnClick() {
  WithDevice([](TBaseMember& device) { device.OpenPort(); });
}

void TMemberTestForm::ClosePortBtnClick() {
  WithDevice([](TBaseMember& device) { device.ClosePort(); });
}

void TMemberTestForm::beepBtnClick() {
  WithDevice([](TBaseMember& device) { device.Beep(); });
}

void TMemberTestForm::ReadCardBtnClick() {
  // Both boxes are overwritten by every read that returns, so nothing from an earlier card stays
  // beside the new data.
  const TMemberCardData data = ReadMemberCardData(false, Channel());
  CardNoEdit->setText(QString::fromStdString(data.CardNo));
  PasswordEdit->setText(QString::fromStdString(data.Password));
}

// Only the card number and the channel come from the dialog. The three strings between them are
// passed empty, and the password box is not read.
void TMemberTestForm::WriteCardBtnClick() {
  WriteMemberCardData(CardNoEdit->text().toStdString(), std::string(),
                      std::string(), std::string(), Channel());
}

void ShowMemberTestDialog() {
  {
    // The inner block releases the lock before exec(). Held any longer, it would keep the
    // listener's requests waiting until the dialog closed. The device may therefore go away while
    // the dialog is open, which is why WithDevice tests for it again.
    TMutexLock lock(MemberCardDeviceLock);
    if (!MemberCardDevice) return;
  }
  TMemberTestForm form;
  form.exec();
}
