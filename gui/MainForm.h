// The server's main window: it owns the listener for the whole run, shows
// the listener's start and stop lines, and offers the administration
// commands. Its close is guarded by the administrator password.
#pragma once

#include <QList>
#include <QMainWindow>
#include <memory>
#include <string>

#include "base/InterfaceKind.h"
#include "net/MessageHandler.h"

class QAction;
class QApplication;
class QCloseEvent;
class QMoveEvent;
class QShowEvent;
class QPlainTextEdit;
class TBaseDoorlock;
class TListenerControl;

class TMainForm : public QMainWindow, public TInfoMemo {
  Q_OBJECT

 public:
  // Titles the window for InterfaceKind and starts the listener; a listener
  // that cannot start is reported in an error box and the window goes on
  // without it.
  explicit TMainForm(QWidget* parent = nullptr);
  // Stops the listener; its error is shown, or written to standard error
  // when the close came from a shutdown signal.
  ~TMainForm() override;

  // Main thread only.
  void AddLine(const std::string& line) override;

  // Closes without asking for the password: nobody is there to type it.
  void CloseBySignal();

  bool ListenerActive() const;

 signals:
  // The close was allowed; the window is hidden and may be freed.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void CreateActions();
  void CreateMenu();
  void CreateToolBar();
  // 873 x 500 with the frame, the memo 857 x 401 inside.
  void TakeDesignedSize();
  void FormCreate();
  void FormDestroy();

  void ExitActionExecute();
  void OptionActionExecute();
  void ChangePasswordActionExecute();
  void AboutActionExecute();
  void TestActionExecute();
  void IssueRecordActionExecute();

  QList<QIcon> ImageList;
  QAction* ExitAction;
  QAction* OptionAction;
  QAction* ChangePasswordAction;
  QAction* AboutAction;
  QAction* TestAction;
  QAction* IssueRecordAction;
  QPlainTextEdit* InfoMemo;

  std::unique_ptr<TListenerControl> FListener;
  bool FClosingBySignal = false;
  bool FCloseAccepted = false;
  bool FDesignedSizeTaken = false;
  QSize FDesignedFrame;       // the frame the outer size was last fitted to
  QSize FDesignedClientSize;  // the inner size that fitting gave
};

// The main window while RunMainForm shows it, otherwise null.
extern TMainForm* MainForm;

// Sets the interface kind (door lock unless another build asks for its
// kind), makes driver (when not null) the process-wide Doorlock, shows the
// main window until its close is allowed (or a shutdown signal arrives) and
// frees it. Returns the process exit code the window leaves behind (0).
// stopCause (when given) receives why the run ended, for the stop's line:
// "SIGTERM", "SIGINT" or "closing the window".
int RunMainForm(QApplication& application, TBaseDoorlock* driver,
                int kind = kDoorlockInterface,
                std::string* stopCause = nullptr);
