/*
 * Asks for the administrator password and turns the dialog's result into a yes or no for the
 * caller. The OK handler passes the trimmed entry to the shared password gate and accepts the
 * dialog only when the gate agrees, so the result code carries the answer.
 */
#include "gui/CheckPasswordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/DialogLook.h"
#include "gui/Icons.h"
#include "admin/PasswordGate.h"
#include "gui/MessageBoxes.h"
#include "base/Text.h"

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner) : QDialog(owner) {
  SetUpFixedDialog(this, QStringLiteral("请输入管理员密码"), 306, 140);
  Label1 = PlaceLabel(this, "Label1", QStringLiteral("密码："), 88, 40);
  edtPswd = PlacePasswordEdit(this, "edtPswd", 128, 36, 153, 20);
  const TOkCancelButtons buttons =
      PlaceOkCancelButtons(this, 120, 96, [this] { btnOKClick(); });
  btnOK = buttons.OK;
  btnCancel = buttons.Cancel;
  Image1 = PlacePicture(this, "Image1", PasswordPicture(32), 28, 28, 32, 32);
  setTabOrder(edtPswd, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtPswd->setFocus();
}

void TCheckPasswordForm::btnOKClick() {
  const std::string entry =
      TrimBlanksAndControls(edtPswd->text().toStdString());
  // Waits first when earlier entries were wrong (the window then does not
  // answer for that long: that is the point).
  if (AdminPasswordGate().Check(entry)) {
    accept();
    return;
  }
  ShowMessageBox(this, QStringLiteral("提示"), QStringLiteral("密码错误 ！"),
                 QMessageBox::Critical);
  // The wrong entry is not cleared; the cursor just returns to it for correction.
  edtPswd->setFocus();
}

bool CheckAdminPassword(QWidget* owner) {
  TCheckPasswordForm form(owner);
  // Cancel, Esc and the window's close button end in Rejected, so they give false.
  return form.exec() == QDialog::Accepted;
}
