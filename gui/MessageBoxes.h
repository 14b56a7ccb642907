// Every message box of the windows goes through here, so that tests can see
// and answer them without a person (see SetMessageBoxHookForTesting).
#pragma once

#include <functional>
#include <QMessageBox>
#include <QString>

class QWidget;

// Shows a modal box with one OK button and returns when it is closed.
void ShowMessageBox(QWidget* parent, const QString& caption,
                    const QString& text, QMessageBox::Icon icon);
// The application title, the caption of every error box. Kept here and not
// as Qt's application display name: Qt appends that name to the caption of
// every other window and box ("提示 — ..."), which must show their own.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();
// An error box captioned with the application title.
void ShowErrorBox(QWidget* parent, const QString& text);
// Runs a command of a window or dialog; an error it throws is shown in an
// error box instead of escaping into the event loop.
void RunShowingErrors(QWidget* parent, const std::function<void()>& command);

// Tests install a hook that receives each box instead of showing it.
using TMessageBoxHook = std::function<void(
    const QString& caption, const QString& text, QMessageBox::Icon icon)>;
void SetMessageBoxHookForTesting(TMessageBoxHook hook);
