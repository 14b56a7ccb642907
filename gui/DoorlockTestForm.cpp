/*
 * Puts the door lock encoder's commands on a form so that an operator can run them by hand. The
 * constructor places the controls row by row and routes the clicks through one lambda, which adds
 * the error display; the handlers then only move text between the edits and the test commands.
 * Card times get their starting values from FormCreate once the edits exist. The form keeps no
 * card state of its own, so what is written is whatever the controls hold at the click.
 */
#include "gui/DoorlockTestForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/DialogLook.h"
#include "doorlock/DoorlockTestCommands.h"
#include "gui/DialogPlacement.h"
#include "gui/MessageBoxes.h"

namespace {

// Unlike PlacePasswordEdit this shows plain text and takes a starting value.
QLineEdit* PlaceEdit(QWidget* parent, const char* name, const QString& text,
                     int left, int top, int width, int height) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(left, top, width, height);
  return edit;
}

QLabel* PlaceSizedLabel(QWidget* parent, const char* name, const QString& text,
                        int left, int top, int width, int height) {
  QLabel* label = PlaceLabel(parent, name, text, left, top);
  // The designed size, but never cut a caption the font draws wider.
  label->resize(qMax(width, label->width()), qMax(height, label->height()));
  return label;
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

TDoorlockTestForm::TDoorlockTestForm() : QDialog(nullptr) {
  SetUpFixedDialog(this, QStringLiteral("测试"), 599, 394);

  // Every button's command runs with its errors shown, captioned with the
  // application title.
  const auto button = [this](const char* name, const QString& caption,
                             int left, int top,
                             void (TDoorlockTestForm::*click)()) {
    QPushButton* b = PlaceButton(this, name, caption, left, top, 75, 25);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit box
    // would then press one of them. Here that could start a card or port command by accident.
    b->setAutoDefault(false);
    // The member pointer is captured by value, since the lambda outlives this call.
    // RunShowingErrors surrounds the handler, so the handlers below need no try blocks of their
    // own.
    connect(b, &QPushButton::clicked, this, [this, click] {
      RunShowingErrors(this, [this, click] { (this->*click)(); });
    });
    return b;
  };

  OpenPortBtn = button("OpenPortBtn", QStringLiteral("打开串口"), 144, 24,
                       &TDoorlockTestForm::OpenPortBtnClick);
  beepBtn = button("beepBtn", QStringLiteral("Beep"), 280, 24,
                   &TDoorlockTestForm::beepBtnClick);
  ClosePortBtn = button("ClosePortBtn", QStringLiteral("关闭串口"), 424, 24,
                        &TDoorlockTestForm::ClosePortBtnClick);

  // Building, floor and room start with sample codes that the operator can overwrite. No tab order
  // is set, so Tab follows the order in which the controls are created here.
  Label2 = PlaceSizedLabel(this, "Label2", QStringLiteral("楼号:"), 104, 152, 27, 13);
  RoomBuildingCodeTxt =
      PlaceEdit(this, "RoomBuildingCodeTxt", QStringLiteral("00"), 160, 152, 71, 21);
  Label3 = PlaceSizedLabel(this, "Label3", QStringLiteral("楼层:"), 248, 152, 27, 13);
  RoomFloorCodeTxt =
      PlaceEdit(this, "RoomFloorCodeTxt", QStringLiteral("01"), 280, 152, 71, 21);
  Label4 = PlaceSizedLabel(this, "Label4", QStringLiteral("房号:"), 392, 152, 27, 13);
  RoomNoTxt = PlaceEdit(this, "RoomNoTxt", QStringLiteral("01"), 424, 152, 71, 21);

  Label7 = PlaceSizedLabel(this, "Label7", QStringLiteral("起始时间："), 96, 200, 60, 13);
  CheckInDateTimeTxt =
      PlaceEdit(this, "CheckInDateTimeTxt", QString(), 160, 200, 121, 21);
  Label8 = PlaceSizedLabel(this, "Label8", QStringLiteral("到"), 304, 200, 12, 13);
  CheckOutDateTimeTxt =
      PlaceEdit(this, "CheckOutDateTimeTxt", QString(), 336, 200, 121, 21);

  IsCopyCheckBox = new QCheckBox(QStringLiteral("复制"), this);
  IsCopyCheckBox->setObjectName(QStringLiteral("IsCopyCheckBox"));
  IsCopyCheckBox->setGeometry(320, 256, 57, 17);
  WriteCardBtn = button("WriteCardBtn", QStringLiteral("写卡"), 424, 248,
                        &TDoorlockTestForm::WriteCardBtnClick);

  Label1 = PlaceSizedLabel(this, "Label1", QStringLiteral("卡号"), 104, 312, 24, 13);
  CardNoTxt = PlaceEdit(this, "CardNoTxt", QString(), 160, 304, 121, 21);
  ReadCardBtn = button("ReadCardBtn", QStringLiteral("读卡"), 320, 304,
                       &TDoorlockTestForm::ReadCardBtnClick);
  EraseCardBtn = button("EraseCardBtn", QStringLiteral("销卡"), 424, 304,
                        &TDoorlockTestForm::EraseCardBtnClick);

  // Must come after the two time edits are created, because it writes into them.
  FormCreate();
}

// Both times come from a single call, so check-in and check-out belong to the same starting pair.
void TDoorlockTestForm::FormCreate() {
  const TTestCardTimes times = InitialTestCardTimes();
  CheckInDateTimeTxt->setText(QString::fromStdString(times.CheckIn));
  CheckOutDateTimeTxt->setText(QString::fromStdString(times.CheckOut));
}

// This and the three one-line handlers below let exceptions pass to the wrapper set up in the
// constructor.
void TDoorlockTestForm::OpenPortBtnClick() { OpenTestPort(); }

void TDoorlockTestForm::ClosePortBtnClick() { CloseTestPort(); }

void TDoorlockTestForm::beepBtnClick() { SoundTestBeep(); }

void TDoorlockTestForm::EraseCardBtnClick() { EraseTestCard(); }

void TDoorlockTestForm::ReadCardBtnClick() {
  // A failed read shows 0.
  CardNoTxt->setText(QString::number(ReadTestCard()));
}

// The fields are passed on as typed, without trimming or checks on this side, so a malformed code
// or time reaches WriteTestCard unchanged.
void TDoorlockTestForm::WriteCardBtnClick() {
  TTestCardFields fields;
  fields.BuildingCode = Text(RoomBuildingCodeTxt);
  fields.FloorCode = Text(RoomFloorCodeTxt);
  fields.RoomCode = Text(RoomNoTxt);
  fields.CheckInText = Text(CheckInDateTimeTxt);
  fields.CheckOutText = Text(CheckOutDateTimeTxt);
  fields.IsCopy = IsCopyCheckBox->isChecked();
  // The outcome is in the log; nothing is shown.
  int64_t cardNo = 0;
  // Both the return value and the card number are dropped; CardNoTxt keeps what the last read put
  // there.
  WriteTestCard(fields, cardNo);
}

void ShowDoorlockTestDialog() {
  TDoorlockTestForm form;
  // Moving before exec works because the constructor has already fixed the size, and the centring
  // is worked out from it.
  CentreOverActiveWindow(&form);
  form.exec();
}
