/*
 * Lets an administrator type a new password twice and stores its hash in the shared SysOption,
 * then in the option file. The constructor lays out the form and hands btnOKClick to the shared OK
 * button; each check there that fails reports and returns, so the dialog stays open for another
 * try. ChangeAdminPassword does not ask for the current password itself.
 */
#include "gui/ChangePasswordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/DialogLook.h"
#include "gui/Icons.h"
#include "admin/AdminPassword.h"
#include "base/Errors.h"
#include "gui/MessageBoxes.h"
#include "base/SysOption.h"
#include "base/Text.h"

TChangePasswordForm::TChangePasswordForm(QWidget* owner) : QDialog(owner) {
  SetUpFixedDialog(this, QStringLiteral("更改管理员密码"), 346, 163);
  Label1 = PlaceLabel(this, "Label1", QStringLiteral("新密码："), 124, 32);
  Label2 = PlaceLabel(this, "Label2", QStringLiteral("新密码确认："), 100, 68);
  edtPswd = PlacePasswordEdit(this, "edtPswd", 176, 28, 137, 20);
  edtConfirmPswd = PlacePasswordEdit(this, "edtConfirmPswd", 176, 64, 137, 20);
  const TOkCancelButtons buttons =
      PlaceOkCancelButtons(this, 154, 116, [this] { btnOKClick(); });
  btnOK = buttons.OK;
  btnCancel = buttons.Cancel;
  Image1 = PlacePicture(this, "Image1", PasswordPicture(48), 28, 24, 48, 48);
  // Each call puts its second control right after its first, so the chain has to be built from
  // front to back.
  setTabOrder(edtPswd, edtConfirmPswd);
  setTabOrder(edtConfirmPswd, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtPswd->setFocus();
}

void TChangePasswordForm::btnOKClick() {
  // Both entries are trimmed the same way before any test, so the text that is compared is also
  // the text that gets hashed.
  const std::string password =
      TrimBlanksAndControls(edtPswd->text().toStdString());
  const std::string confirmation =
      TrimBlanksAndControls(edtConfirmPswd->text().toStdString());
  if (password.empty()) {
    ShowMessageBox(this, QStringLiteral("提示"),
                   QStringLiteral("新密码不能为空，请重新输入！"),
                   QMessageBox::Critical);
    return;
  }
  if (password != confirmation) {
    ShowMessageBox(this, QStringLiteral("提示"),
                   QStringLiteral("您两次输入的密码不一致，请重新输入！"),
                   QMessageBox::Critical);
    return;
  }
  // The new password applies for the rest of the run even when the file
  // cannot take it.
  SysOption->Password = HashAdminPassword(password);
  // Only a file error is handled here, and it skips the success message and accept. Other
  // exceptions leave through the wrapper that PlaceOkCancelButtons puts around this handler.
  try {
    SysOption->Save();
  } catch (const EIniFileException& e) {
    ShowErrorBox(this, QString::fromStdString(e.what()));
    return;
  }
  ShowMessageBox(this, QStringLiteral("提示"),
                 QStringLiteral("管理员密码更改成功！"),
                 QMessageBox::Information);
  accept();
}

void ChangeAdminPassword(QWidget* owner) {
  TChangePasswordForm form(owner);
  form.exec();
}
