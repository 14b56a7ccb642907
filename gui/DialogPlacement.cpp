#include "gui/DialogPlacement.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace {

// The active window, unless it is gone from the screen: just after a modal
// prompt closes (the password prompt before the options) Qt may still name
// the prompt, or no window at all, until the main window is activated again.
// Then the main window.
QWidget* WindowToCentreOn(QWidget* dialog) {
  QWidget* active = QApplication::activeWindow();
  if (active && active != dialog && active->isVisible()) return active;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != dialog && window->isVisible() &&
        qobject_cast<QMainWindow*>(window))
      return window;
  return nullptr;
}

}  // namespace

void CentreOverActiveWindow(QWidget* dialog) {
  QWidget* over = WindowToCentreOn(dialog);
  if (!over) return;
  dialog->move(over->frameGeometry().center() - dialog->rect().center());
}
