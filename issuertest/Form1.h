// The card issuer test window: building, floor, room and card number boxes,
// start and end pickers, and the buttons that open and close the encoder's
// port and read, write and erase a card. Each button's work and message come
// from TCardIssuer; the window moves texts and shows the messages in plain
// boxes (through the message box seam).
//
// Thread and ownership: main thread only; the controls are children of the
// window and die with it.
#pragma once

#include <string>

#include <QWidget>

#include "issuertest/CardIssuer.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Reads the caption from iniFileName (in the working directory when
  // relative), and the port again at each press of the open button.
  explicit TForm1(const std::string& iniFileName = "info.ini");

  // The controls as the buttons take them, and back.
  TIssuerFields Fields() const;
  void SetFields(const TIssuerFields& fields);

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void BOpenPortClick();
  void BReadClick();
  void BWriteClick();
  void BCancelClick();
  void BClossPortClick();

 private:
  void FormCreate();
  void FormShow();
  void ShowPlainMessage(const std::string& text);

  TCardIssuer FIssuer;

  QLabel* Building;
  QLineEdit* Edit2;
  QLabel* Floor;
  QLineEdit* Edit3;
  QLabel* Room;
  QLineEdit* Edit1;
  QLabel* number;
  QLineEdit* Edit4;
  QLabel* bdate;
  QDateEdit* DateTimePicker1;
  QTimeEdit* DateTimePicker3;
  QLabel* edate;
  QDateEdit* DateTimePicker2;
  QTimeEdit* DateTimePicker4;
  QPushButton* BOpenPort;
  QPushButton* BRead;
  QPushButton* BWrite;
  QPushButton* BCancel;
  QPushButton* BClossPort;
};
