/*
 * Centres a dialog on the active window's frame, or leaves it unmoved without one.
 */
#include "shell/DialogPlacement.h"

#include <QApplication>
#include <QWidget>

void CentreOverActiveWindow(QWidget* dialog) {
  QWidget* active = QApplication::activeWindow();
  if (!active || active == dialog) return;
  dialog->move(active->frameGeometry().center() - dialog->rect().center());
}
