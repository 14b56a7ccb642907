// The look every dialog shares: fixed border and size, SimSun
// at 12 pixels (or the installed Chinese font), and controls placed at their
// designed positions.
#pragma once

#include <QFont>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QLineEdit;
class QPixmap;
class QPushButton;
class QWidget;

QFont DialogFont();

// Caption, fixed client size and font; no help or resize decorations.
void SetUpFixedDialog(QDialog* dialog, const QString& caption, int width,
                      int height);

// Each control is a child of parent, named name (the designed name, which
// tests look up), at left,top.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text,
                   int left, int top);
QLabel* PlacePicture(QWidget* parent, const char* name, const QPixmap& picture,
                     int left, int top, int width, int height);
// An edit box that shows each character as "*".
QLineEdit* PlacePasswordEdit(QWidget* parent, const char* name, int left,
                             int top, int width, int height);
// "确定" (the default button) and "取消" with their glyphs, 73 x 23, Cancel
// 88 pixels right of OK. OK runs onOK (its errors shown in an error box),
// which closes the dialog when it accepts it; Cancel and Esc reject it.
struct TOkCancelButtons {
  QPushButton* OK;
  QPushButton* Cancel;
};
TOkCancelButtons PlaceOkCancelButtons(QDialog* dialog, int left, int top,
                                      std::function<void()> onOK);
QPushButton* PlaceButton(QWidget* parent, const char* name, const QString& text,
                         int left, int top, int width, int height);
