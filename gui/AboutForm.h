// The About box: the running interface's title, version and maker.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  // Fills the texts for the interface kind the server runs as.
  TAboutForm();

 private:
  QLabel* Image1;
  QLabel* lblAppTitle;
  QLabel* lblVersion;
  QLabel* lblCopyright;
  QLabel* lblCompany;
  QPlainTextEdit* mmo;
  QPushButton* btnOK;
};

// Shows the About box modally, centred on the screen, without an owner.
void ShowAboutDialog();
