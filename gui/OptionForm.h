// The door lock options dialog: the lock type and the encoder's serial port,
// edited in Option and saved to Option.ini. Main thread only; each showing
// creates the dialog and frees it when it closes.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TOptionForm : public QDialog {
  Q_OBJECT

 public:
  // Shows what Option holds now (not what the file holds).
  TOptionForm();

 private:
  void FormCreate();
  // Sets Option from the boxes and saves it. A failed save is shown and the
  // dialog closes all the same; Option keeps the new values.
  void OKBtnClick();

  QLabel* Label1;
  QComboBox* DoorlockTypeCmb;
  QLabel* Label2;
  QComboBox* PortNameCmb;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// Shows the options dialog modally over the main window, without an owner.
void ShowOptionFormDialog();
