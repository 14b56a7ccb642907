// The administrator password prompt that guards options, password change and
// the server's exit.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TCheckPasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCheckPasswordForm(QWidget* owner);

 private:
  // Closes with OK only on a correct entry; otherwise says so and stays.
  // The check goes through AdminPasswordGate: wrong entries make the next
  // one wait.
  void btnOKClick();

  QLabel* Label1;
  QLineEdit* edtPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QLabel* Image1;
};

// Shows the prompt modally over owner (the main window, or none); true
// exactly when a correct password was entered and confirmed.
bool CheckAdminPassword(QWidget* owner);
