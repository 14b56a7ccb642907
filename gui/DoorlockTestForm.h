// The door lock test dialog: an operator opens and closes the encoder's
// port, sounds it, reads, erases and writes cards by hand while the listener
// keeps serving the PMS. Main thread only; the commands it runs take the
// card-operation lock (doorlock/DoorlockTestCommands.h). Each showing
// creates the dialog and frees it when it closes.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TDoorlockTestForm : public QDialog {
  Q_OBJECT

 public:
  TDoorlockTestForm();

 private:
  void FormCreate();
  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  void ReadCardBtnClick();
  void EraseCardBtnClick();
  void WriteCardBtnClick();

  QPushButton* OpenPortBtn;
  QPushButton* beepBtn;
  QPushButton* ClosePortBtn;
  QLabel* Label2;
  QLineEdit* RoomBuildingCodeTxt;
  QLabel* Label3;
  QLineEdit* RoomFloorCodeTxt;
  QLabel* Label4;
  QLineEdit* RoomNoTxt;
  QLabel* Label7;
  QLineEdit* CheckInDateTimeTxt;
  QLabel* Label8;
  QLineEdit* CheckOutDateTimeTxt;
  QCheckBox* IsCopyCheckBox;
  QPushButton* WriteCardBtn;
  QLabel* Label1;
  QLineEdit* CardNoTxt;
  QPushButton* ReadCardBtn;
  QPushButton* EraseCardBtn;
};

// Shows the test dialog modally over the main window, without an owner.
void ShowDoorlockTestDialog();
