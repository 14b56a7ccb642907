/*
 * Sends the boxes through ShowMessageBox, which passes them to the installed hook or else shows
 * them modally. ShowErrorBox adds the stored title, and RunShowingErrors turns a caught exception
 * into such a box.
 */
#include "gui/MessageBoxes.h"

#include <exception>

namespace {

// Set and read on the main thread only, like every box.
TMessageBoxHook& MessageBoxHook() {
  static TMessageBoxHook hook;
  return hook;
}

// Set and read on the main thread only.
QString& ApplicationTitleText() {
  static QString title;
  return title;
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

void SetApplicationTitle(const QString& title) {
  ApplicationTitleText() = title;
}

QString ApplicationTitle() { return ApplicationTitleText(); }

void ShowErrorBox(QWidget* parent, const QString& text) {
  ShowMessageBox(parent, ApplicationTitle(), text,
                 QMessageBox::Critical);
}

// Catches std::exception and what derives from it; anything else thrown goes on to the caller.
void RunShowingErrors(QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    ShowErrorBox(parent, QString::fromStdString(e.what()));
  }
}

void SetMessageBoxHookForTesting(TMessageBoxHook hook) {
  // An empty hook brings the real boxes back, since ShowMessageBox tests it on each call.
  MessageBoxHook() = std::move(hook);
}
