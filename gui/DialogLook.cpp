/*
 * Gives the dialogs one font, one kind of frame and helpers that create named controls at fixed
 * pixel positions. A dialog calls SetUpFixedDialog first and then places its controls, which
 * inherit the font set there. The helpers return plain pointers, but the parent widget owns and
 * deletes the controls.
 */
#include "gui/DialogLook.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>

#include "gui/Icons.h"
#include "gui/MessageBoxes.h"

QFont DialogFont() {
  QFont font;
  // Families are tried in this order, so the last one serves systems without SimSun under either
  // name.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                    QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  return font;
}

void SetUpFixedDialog(QDialog* dialog, const QString& caption, int width,
                      int height) {
  dialog->setWindowTitle(caption);
  // This replaces the whole set of flags, and Qt hides a visible window when they change, so it
  // belongs before the dialog is shown.
  dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
  dialog->setFixedSize(width, height);
  dialog->setFont(DialogFont());
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text,
                   int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  // The size is taken from the font in force now; a parent font set later would not resize the
  // label.
  label->adjustSize();
  return label;
}

QLabel* PlacePicture(QWidget* parent, const char* name, const QPixmap& picture,
                     int left, int top, int width, int height) {
  auto* image = new QLabel(parent);
  image->setObjectName(QString::fromLatin1(name));
  image->setAttribute(Qt::WA_TranslucentBackground);
  image->setGeometry(left, top, width, height);
  image->setPixmap(picture);
  return image;
}

QLineEdit* PlacePasswordEdit(QWidget* parent, const char* name, int left,
                             int top, int width, int height) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setEchoMode(QLineEdit::Password);
  // 42 is the character code of "*".
  edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  edit->setGeometry(left, top, width, height);
  return edit;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const QString& text,
                         int left, int top, int width, int height) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, top, width, height);
  return button;
}

TOkCancelButtons PlaceOkCancelButtons(QDialog* dialog, int left, int top,
                                      std::function<void()> onOK) {
  QPushButton* ok =
      PlaceButton(dialog, "btnOK", QStringLiteral("确定"), left, top, 73, 23);
  ok->setIcon(OkButtonGlyph());
  ok->setDefault(true);
  // With left at 154, Cancel starts at 242, which leaves 15 pixels after the 73 wide OK button.
  QPushButton* cancel = PlaceButton(dialog, "btnCancel", QStringLiteral("取消"),
                                    left + 88, top, 73, 23);
  cancel->setIcon(CancelButtonGlyph());
  // The lambda keeps its own copy of onOK, and with dialog as the context object the connection
  // ends when the dialog does. Nothing here closes the dialog on OK; onOK must call accept.
  QObject::connect(ok, &QPushButton::clicked, dialog,
                   [dialog, onOK] { RunShowingErrors(dialog, onOK); });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return {ok, cancel};
}
