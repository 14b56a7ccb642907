// The dialog that sets a new administrator password. Its caller asks for the
// current password first.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TChangePasswordForm(QWidget* owner);

 private:
  // Stores the new password when both entries agree and closes on success;
  // a mismatch or a failed save leaves the dialog open.
  void btnOKClick();

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* edtPswd;
  QLineEdit* edtConfirmPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QLabel* Image1;
};

// Shows the change dialog modally over owner (the main window, or none).
void ChangeAdminPassword(QWidget* owner);
