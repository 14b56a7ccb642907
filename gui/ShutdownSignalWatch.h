// SIGTERM and SIGINT seen by Qt's event loops: whichever loop runs (the main
// window's, a dialog's, a message box's) notices the signal pipe and passes
// the signal on. Main thread only; one watch at a time.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>

class TShutdownSignalWatch : public QObject {
  Q_OBJECT

 public:
  // onSignal runs once, on the first signal, from the loop that noticed it.
  explicit TShutdownSignalWatch(std::function<void()> onSignal);

  // A signal has arrived (and onSignal has run).
  bool Signalled() const { return FSignalled; }
  // Which signal it was (see ShutdownSignalName); 0 before one arrived.
  int Signal() const { return FSignal; }

 private:
  QSocketNotifier FNotifier;
  std::function<void()> FOnSignal;
  bool FSignalled = false;
  int FSignal = 0;
};

// Closes every open modal dialog and message box, innermost first, each as
// if cancelled, so that whatever waits on one goes on. The application's own
// loop, when it runs, is left alone.
void CloseModalDialogs();
