#include "gui/ShutdownSignalWatch.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "net/SignalPipe.h"

TShutdownSignalWatch::TShutdownSignalWatch(std::function<void()> onSignal)
    : FNotifier(InstallShutdownSignalPipe(), QSocketNotifier::Read),
      FOnSignal(std::move(onSignal)) {
  connect(&FNotifier, &QSocketNotifier::activated, this,
          [this](QSocketDescriptor pipe) {
            FNotifier.setEnabled(false);
            char byte = 0;
            (void)!read(pipe, &byte, 1);
            FSignal = byte;
            FSignalled = true;
            if (FOnSignal) FOnSignal();
          });
}

void CloseModalDialogs() {
  // Not QCoreApplication::exit(): outside the application's own exec() it
  // would leave every later loop, and so every later dialog, ending at once.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    // A window that refuses to close would otherwise keep us here.
    if (QApplication::activeModalWidget() == modal) break;
  }
}
