#include "gui/MainForm.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QMoveEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <iostream>
#include <optional>

#include "gui/AboutForm.h"
#include "gui/Icons.h"
#include "gui/ChangePasswordForm.h"
#include "gui/CheckPasswordForm.h"
#include "gui/ShutdownSignalWatch.h"
#include "base/AppPaths.h"
#include "base/InterfaceKind.h"
#include "net/ListenerControl.h"
#include "net/SignalPipe.h"
#include "doorlock/BaseDoorlock.h"
#include "gui/DoorlockTestForm.h"
#include "doorlock/IcDoorlock.h"
#include "gui/IssueRecordForm.h"
#include "gui/OptionForm.h"
#include "member/BaseMember.h"
#include "gui/MemberTestForm.h"
#include "police/BasePolice.h"
#include "gui/MessageBoxes.h"

TMainForm* MainForm = nullptr;

namespace {

// The window's outer size, frame included, and the memo's size inside it.
const QSize kWindowSize(873, 500);
const QSize kMemoSize(857, 401);

QAction* NewAction(QObject* owner, const char* name, const QString& caption) {
  auto* action = new QAction(caption, owner);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), ImageList(MainActionImages()) {
  setWindowIcon(ApplicationIcon());
  CreateActions();
  CreateMenu();
  CreateToolBar();

  // The memo fills the space between tool bar and status bar; the margins
  // around it are set when the window takes its size.
  auto* memoArea = new QWidget(this);
  auto* memoLayout = new QVBoxLayout(memoArea);
  InfoMemo = new QPlainTextEdit(memoArea);
  InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
  InfoMemo->setReadOnly(true);
  memoLayout->addWidget(InfoMemo);
  setCentralWidget(memoArea);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));

  TakeDesignedSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() -
         QPoint(kWindowSize.width() / 2, kWindowSize.height() / 2));

  // The IC driver's options dialog is one of this shell's forms.
  ShowDoorlockOptionDialog = ShowOptionFormDialog;

  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::TakeDesignedSize() {
  // resize() sets the inner area; the frame, once the platform has put one
  // around the window, is what the outer size has beyond it.
  FDesignedFrame = frameGeometry().size() - geometry().size();
  FDesignedClientSize = kWindowSize - FDesignedFrame;
  resize(FDesignedClientSize);
  // The memo gets its designed size inside that; what is left over (bars
  // and frames differ between platforms) becomes an even margin around it.
  QLayout* memoLayout = centralWidget()->layout();
  memoLayout->setContentsMargins(0, 0, 0, 0);
  if (QLayout* windowLayout = layout()) windowLayout->activate();
  const QSize spare = centralWidget()->size() - kMemoSize;
  const int left = qMax(0, spare.width() / 2);
  const int top = qMax(0, spare.height() / 2);
  memoLayout->setContentsMargins(left, top, qMax(0, spare.width() - left),
                                 qMax(0, spare.height() - top));
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The platform may know the frame's size only now.
  if (!FDesignedSizeTaken && !event->spontaneous()) {
    FDesignedSizeTaken = true;
    TakeDesignedSize();
  }
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // A window manager puts its frame around the window after it is shown,
  // which moves it. Until someone resizes the window, the outer size follows
  // the frame it got.
  if (FDesignedSizeTaken && size() == FDesignedClientSize &&
      frameGeometry().size() - geometry().size() != FDesignedFrame)
    TakeDesignedSize();
}

void TMainForm::CreateActions() {
  ExitAction = NewAction(this, "ExitAction", QStringLiteral("退出(&X)"));
  ExitAction->setIcon(ImageList.value(3));
  OptionAction = NewAction(this, "OptionAction", QStringLiteral("选项(&O)..."));
  OptionAction->setIcon(ImageList.value(0));
  ChangePasswordAction = NewAction(this, "ChangePasswordAction",
                                   QStringLiteral("更改管理员密码(&C)"));
  ChangePasswordAction->setIcon(ImageList.value(1));
  AboutAction = NewAction(this, "AboutAction", QStringLiteral("关于(&A)..."));
  AboutAction->setIcon(ImageList.value(2));
  TestAction = NewAction(this, "TestAction", QStringLiteral("测试(&T)"));
  IssueRecordAction =
      NewAction(this, "IssueRecordAction", QStringLiteral("发卡记录"));

  // Every command runs on the main thread; what it throws is shown, never
  // left to escape into the event loop.
  const auto bind = [this](QAction* action, void (TMainForm::*execute)()) {
    connect(action, &QAction::triggered, this, [this, execute] {
      RunShowingErrors(this, [this, execute] { (this->*execute)(); });
    });
  };
  bind(ExitAction, &TMainForm::ExitActionExecute);
  bind(OptionAction, &TMainForm::OptionActionExecute);
  bind(ChangePasswordAction, &TMainForm::ChangePasswordActionExecute);
  bind(AboutAction, &TMainForm::AboutActionExecute);
  bind(TestAction, &TMainForm::TestActionExecute);
  bind(IssueRecordAction, &TMainForm::IssueRecordActionExecute);
}

void TMainForm::CreateMenu() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  fileMenu->setObjectName(QStringLiteral("FileMenu"));
  fileMenu->addAction(ExitAction);
  QMenu* toolMenu = menuBar()->addMenu(QStringLiteral("工具(&T)"));
  toolMenu->setObjectName(QStringLiteral("ToolMenu"));
  toolMenu->addAction(OptionAction);
  toolMenu->addAction(TestAction);
  // The issue records belong to the door lock interface only.
  if (InterfaceKind == kDoorlockInterface)
    toolMenu->addAction(IssueRecordAction);
  toolMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
  toolMenu->addAction(ChangePasswordAction);
  QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
  helpMenu->setObjectName(QStringLiteral("HelpMenu"));
  helpMenu->addAction(AboutAction);
}

void TMainForm::CreateToolBar() {
  QToolBar* toolBar = addToolBar(QStringLiteral("ToolBar"));
  toolBar->setObjectName(QStringLiteral("ToolBar"));
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  const auto addButton = [toolBar](QAction* action, const char* name) {
    toolBar->addAction(action);
    toolBar->widgetForAction(action)->setObjectName(QString::fromLatin1(name));
  };
  addButton(OptionAction, "OptionButton");
  addButton(ChangePasswordAction, "ChangePasswordButton");
  toolBar->addSeparator()->setObjectName(QStringLiteral("ToolButton1"));
  addButton(AboutAction, "HelpButton");
  toolBar->addSeparator()->setObjectName(QStringLiteral("ToolButton2"));
  addButton(ExitAction, "ExitButton");
}

void TMainForm::FormCreate() {
  const QString title = QString::fromStdString(InterfaceTitle(InterfaceKind));
  SetApplicationTitle(title);
  setWindowTitle(title);
  FListener = std::make_unique<TListenerControl>(this);
  // The window opens without a listener when it cannot start; the start
  // line is already in the memo.
  RunShowingErrors(this, [this] { FListener->StartListener(); });
}

void TMainForm::FormDestroy() {
  try {
    FListener->StopListener();
  } catch (const std::exception& e) {
    if (FClosingBySignal)
      std::cerr << e.what() << std::endl;
    else
      ShowErrorBox(this, QString::fromStdString(e.what()));
  }
}

void TMainForm::AddLine(const std::string& line) {
  InfoMemo->appendPlainText(QString::fromStdString(line));
}

void TMainForm::CloseBySignal() {
  FClosingBySignal = true;
  close();
  // close() does nothing while an earlier close still waits for the
  // password; ending the loops then ends that prompt, and its close goes on.
  if (!FCloseAccepted) {
    hide();
    emit Closed();
  }
}

bool TMainForm::ListenerActive() const { return FListener->Server().Active(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  const bool allowed = FClosingBySignal || CheckAdminPassword(this);
  // A shutdown signal may have arrived while the prompt was open.
  if (!allowed && !FClosingBySignal) {
    event->ignore();
    return;
  }
  event->accept();
  FCloseAccepted = true;
  emit Closed();
}

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::OptionActionExecute() {
  if (!CheckAdminPassword(this)) return;
  if (InterfaceKind == kDoorlockInterface && Doorlock)
    Doorlock->ShowOptionForm();
  // The provider's and the device's dialogs run under their lock: requests
  // wait until the options are closed, never meet them half-changed.
  if (InterfaceKind == kPoliceInterface) {
    TMutexLock lock(PoliceProviderLock);
    if (PoliceProvider) PoliceProvider->ShowOptionForm();
  }
  if (InterfaceKind == kMemberInterface) {
    TMutexLock lock(MemberCardDeviceLock);
    if (MemberCardDevice) MemberCardDevice->ShowOptionForm();
  }
}

void TMainForm::ChangePasswordActionExecute() {
  if (CheckAdminPassword(this)) ChangeAdminPassword(this);
}

void TMainForm::AboutActionExecute() { ShowAboutDialog(); }

void TMainForm::TestActionExecute() {
  if (InterfaceKind == kDoorlockInterface && Doorlock) ShowDoorlockTestDialog();
  if (InterfaceKind == kPoliceInterface) {
    // The guest text as the police reply carries it; empty when the
    // provider has no current guest. A bad GenderID shows its error.
    if (const std::optional<std::string> guest = CurrentGuestXml())
      ShowMessageBox(this, ApplicationTitle(), QString::fromStdString(*guest),
                     QMessageBox::NoIcon);
  }
  if (InterfaceKind == kMemberInterface) ShowMemberTestDialog();
}

void TMainForm::IssueRecordActionExecute() {
  if (InterfaceKind != kDoorlockInterface) return;
  // The records of Client.db beside the executable (the default store).
  ShowIssueRecordForm(this, AppFolders());
}

int RunMainForm(QApplication& application, TBaseDoorlock* driver, int kind,
                std::string* stopCause) {
  InterfaceKind = kind;
  if (driver) {
    TMutexLock lock(DoorlockOperationLock);
    Doorlock = driver;
  }
  application.setWindowIcon(ApplicationIcon());
  // Only an allowed close ends the run, not the last window going away.
  application.setQuitOnLastWindowClosed(false);

  // Watched from before the window exists: the error box of a listener that
  // cannot start opens while the window is being made, and a signal must end
  // the run then too. Before the window is shown, and once it has closed,
  // the signal closes whatever box is open, and the run goes on to its end.
  std::unique_ptr<TMainForm> form;
  bool windowOpen = false;
  TShutdownSignalWatch shutdownSignal([&form, &windowOpen] {
    if (windowOpen)
      form->CloseBySignal();
    else
      CloseModalDialogs();
  });

  form = std::make_unique<TMainForm>();
  MainForm = form.get();
  if (shutdownSignal.Signalled()) {
    form->CloseBySignal();
  } else {
    // exit() ends every running loop, the modal dialogs' included, without
    // sending windows a close of their own.
    QObject::connect(
        form.get(), &TMainForm::Closed, &application,
        [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    windowOpen = true;
    form->show();
    application.exec();
    windowOpen = false;
  }
  form.reset();
  MainForm = nullptr;
  if (stopCause)
    *stopCause = shutdownSignal.Signalled()
                     ? ShutdownSignalName(shutdownSignal.Signal())
                     : "closing the window";
  return 0;
}
