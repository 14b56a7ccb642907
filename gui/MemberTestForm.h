// The member card test dialog: opens and closes the member card device's
// port, sounds its beeper, reads a card and writes a card number, by hand.
// Main thread only; each device call takes MemberCardDeviceLock, so
// requests on the listener wait for it and it for them.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TMemberTestForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMemberTestForm(QWidget* owner = nullptr);

 private:
  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  // Shows the card number as the device gave it (unfiltered) and the
  // password; the result is not looked at, so a failed read shows what the
  // device left, empty when it left nothing.
  void ReadCardBtnClick();
  void WriteCardBtnClick();
  // The channel of the card type box's text.
  int Channel() const;

  QPushButton* OpenPortBtn;
  QPushButton* beepBtn;
  QPushButton* ClosePortBtn;
  QLabel* Label3;
  QComboBox* ChannelCmb;
  QLabel* Label1;
  QLineEdit* CardNoEdit;
  QLabel* Label2;
  QLineEdit* PasswordEdit;
  QPushButton* ReadCardBtn;
  QPushButton* WriteCardBtn;
};

// Shows the dialog modally, without an owner, and frees it when it closes.
// Does nothing when no member card device is installed.
void ShowMemberTestDialog();
