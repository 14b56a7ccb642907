/*
 * Shows modal message boxes, or hands caption, text and icon to a hook when one is set, so that no
 * box opens and nothing waits for a click.
 */
#include "core/MessageBoxes.h"

#include <QGuiApplication>
#include <exception>

namespace {

// Set and read on the main thread only, like every box.
TMessageBoxHook& MessageBoxHook() {
  static TMessageBoxHook hook;
  return hook;
}

}  // namespace

void ShowMessageBox(QWidget* parent, const QString& caption,
                    const QString& text, QMessageBox::Icon icon) {
  if (MessageBoxHook()) {
    MessageBoxHook()(caption, text, icon);
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, QGuiApplication::applicationDisplayName(), text,
                 QMessageBox::Critical);
}

// Only a std::exception becomes a box; anything else that command throws goes on to the caller.
void RunShowingErrors(QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ShowErrorBox(parent, QString::fromStdString(e.what()));
  }
}

void SetMessageBoxHookForTesting(TMessageBoxHook hook) {
  MessageBoxHook() = std::move(hook);
}
