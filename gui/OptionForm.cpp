/*
 * Builds a fixed-size dialog whose two boxes are filled from Option and written back to it on OK.
 * The constructor creates the widgets first and then calls FormCreate, which needs both boxes to
 * exist. OK stores the boxes' contents in Option, saves it and closes the dialog; Cancel goes
 * straight to reject and leaves Option as it was.
 */
#include "gui/OptionForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "gui/DialogLook.h"
#include "gui/Icons.h"
#include "doorlock/Option.h"
#include "gui/DialogPlacement.h"
#include "gui/MessageBoxes.h"

namespace {

QComboBox* PlaceComboBox(QWidget* parent, const char* name, bool editable,
                         int left, int top, int width, int height) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEditable(editable);
  // Typed text is the value, never a new list item.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setGeometry(left, top, width, height);
  return box;
}

}  // namespace

TOptionForm::TOptionForm() : QDialog(nullptr) {
  SetUpFixedDialog(this, QStringLiteral("Corvel门锁接口配置"), 331, 143);
  Label1 = PlaceLabel(this, "Label1", QStringLiteral("门锁类型："), 48, 19);
  Label1->resize(65, 13);
  DoorlockTypeCmb = PlaceComboBox(this, "DoorlockTypeCmb", true, 120, 16, 137, 21);
  DoorlockTypeCmb->addItem(QStringLiteral("IC (3.2.1版)"));
  Label2 = PlaceLabel(this, "Label2", QStringLiteral("端    口："), 60, 52);
  Label2->resize(48, 13);
  PortNameCmb = PlaceComboBox(this, "PortNameCmb", false, 120, 48, 137, 21);
  // The port box is not editable, so these six names are the whole choice.
  for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"})
    PortNameCmb->addItem(QString::fromLatin1(port));

  OKBtn = PlaceButton(this, "OKBtn", QStringLiteral("确定"), 64, 100, 73, 23);
  OKBtn->setIcon(OkButtonGlyph());
  OKBtn->setDefault(true);
  CancelBtn =
      PlaceButton(this, "CancelBtn", QStringLiteral("取消"), 184, 100, 73, 23);
  CancelBtn->setIcon(CancelButtonGlyph());
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  FormCreate();
}

void TOptionForm::FormCreate() {
  // MatchFixedString ignores case, so "com3" selects COM3. A name not in the list, such as "COM7",
  // gives -1, which leaves the box without a selection.
  PortNameCmb->setCurrentIndex(PortNameCmb->findText(
      QString::fromStdString(Option->PortName), Qt::MatchFixedString));
  // The lock type is free text, so a value that is not in the list is still shown as it stands.
  DoorlockTypeCmb->setEditText(QString::fromStdString(Option->DoorlockType));
}

void TOptionForm::OKBtnClick() {
  // Without a selection the port is stored as an empty name.
  Option->PortName = PortNameCmb->currentIndex() < 0
                         ? std::string()
                         : PortNameCmb->currentText().toStdString();
  Option->DoorlockType = DoorlockTypeCmb->currentText().toStdString();
  // The restart notice follows Save inside the same guarded call, so a Save that throws skips it.
  RunShowingErrors(this, [this] {
    Option->Save();
    ShowMessageBox(this, QStringLiteral("提示"),
                   QStringLiteral("请重新启动程序,以启用设置的参数！"),
                   QMessageBox::Information);
  });
  // Pressing OK settles the dialog's result, whatever the save did.
  accept();
}

void ShowOptionFormDialog() {
  TOptionForm form;
  CentreOverActiveWindow(&form);
  form.exec();
}
