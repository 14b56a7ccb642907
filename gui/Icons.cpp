/*
 * Supplies the program's icons and pictures from the current Qt style, apart from the About
 * picture, which is painted here around the application icon. The functions need a running
 * QApplication, and they build their result anew at each call.
 */
#include "gui/Icons.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace {

QIcon Standard(QStyle::StandardPixmap which) {
  return QApplication::style()->standardIcon(which);
}

}  // namespace

QIcon ApplicationIcon() { return Standard(QStyle::SP_DriveNetIcon); }

// Callers pick actions by position, so the order of this list must not change.
QList<QIcon> MainActionImages() {
  return {Standard(QStyle::SP_FileDialogDetailedView),
          Standard(QStyle::SP_BrowserReload),
          Standard(QStyle::SP_MessageBoxInformation),
          Standard(QStyle::SP_DialogCloseButton)};
}

QIcon OkButtonGlyph() { return Standard(QStyle::SP_DialogOkButton); }

QIcon CancelButtonGlyph() { return Standard(QStyle::SP_DialogCancelButton); }

QPixmap PasswordPicture(int size) {
  // QIcon may return a pixmap smaller than asked for, but not a larger one.
  return Standard(QStyle::SP_MessageBoxQuestion).pixmap(size, size);
}

QPixmap AboutPicture(int width, int height) {
  QPixmap picture(width, height);
  QPainter painter(&picture);
  QLinearGradient shade(0, 0, 0, height);
  shade.setColorAt(0, QColor(40, 90, 160));
  shade.setColorAt(1, QColor(10, 30, 70));
  // A new QPixmap has undefined content, so the fill has to cover all of it before the icon goes
  // on top.
  painter.fillRect(picture.rect(), shade);
  // For 132 x 238 the icon is 88 pixels square and lands at (22, 50): centred across, and with a
  // third of the spare height above it.
  const int side = width * 2 / 3;
  painter.drawPixmap((width - side) / 2, (height - side) / 3,
                     ApplicationIcon().pixmap(side, side));
  return picture;
}
