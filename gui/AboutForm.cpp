/*
 * Builds the About box, a modal dialog of fixed size whose texts depend on the interface kind held
 * in a global. The constructor reads that kind once, lays the controls out by pixel position and
 * moves the window to the middle of the screen. ShowAboutDialog keeps the form on the stack, so it
 * is gone when exec returns.
 */
#include "gui/AboutForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "gui/DialogLook.h"
#include "gui/Icons.h"
#include "base/InterfaceKind.h"
#include "base/ProgramInfo.h"

TAboutForm::TAboutForm() : QDialog(nullptr) {
  const int kind = InterfaceKind;
  const QString title = QString::fromStdString(InterfaceTitle(kind));
  // The member card interface keeps the plain caption.
  const bool namesTitle =
      kind == kDoorlockInterface || kind == kPoliceInterface;
  SetUpFixedDialog(
      this,
      namesTitle ? QStringLiteral("关于 ") + title : QStringLiteral("关于..."),
      413, 262);
  Image1 =
      PlacePicture(this, "Image1", AboutPicture(132, 238), 12, 12, 132, 238);
  lblAppTitle = PlaceLabel(this, "lblAppTitle", title, 156, 16);
  lblVersion =
      PlaceLabel(this, "lblVersion",
                 QStringLiteral("版本 ") + QString::fromLatin1(LockbridgeVersion()),
                 156, 35);
  lblCopyright = PlaceLabel(
      this, "lblCopyright",
      QStringLiteral("Copyright © 2026 lockbridge contributors"), 156, 53);
  lblCompany =
      PlaceLabel(this, "lblCompany", QStringLiteral("lockbridge"), 156, 72);

  mmo = new QPlainTextEdit(this);
  mmo->setObjectName(QStringLiteral("mmo"));
  mmo->setGeometry(156, 96, 245, 125);
  mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo->setEnabled(false);

  btnOK =
      PlaceButton(this, "btnOK", QStringLiteral("确定(&O)"), 330, 230, 73, 23);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  // With no primary screen the position is left to the platform. On a free area of 1920 x 1080 the
  // centre (959, 539) less the dialog's own centre (206, 130) puts the top left corner at (753,
  // 409).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void ShowAboutDialog() {
  TAboutForm form;
  form.exec();
}
