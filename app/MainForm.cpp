#include "app/MainForm.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QToolBar>
#include <iostream>
#include <mutex>
#include <optional>

#include "admin/AboutForm.h"
#include "admin/AdminIcons.h"
#include "admin/ChangePasswordForm.h"
#include "admin/CheckPasswordForm.h"
#include "core/InterfaceKind.h"
#include "core/ListenerControl.h"
#include "shell/MessageBoxes.h"
#include "core/SignalPipe.h"
#include "doorlock/BaseDoorlock.h"
#include "member/BaseMember.h"
#include "member/MemberTestForm.h"
#include "police/BasePolice.h"

TMainForm* MainForm = nullptr;

namespace {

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

  InfoMemo = new QPlainTextEdit(this);
  InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
  InfoMemo->setReadOnly(true);
  setCentralWidget(InfoMemo);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));

  resize(873, 500);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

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
    std::lock_guard<std::mutex> lock(PoliceProviderLock);
    if (PoliceProvider) PoliceProvider->ShowOptionForm();
  }
  if (InterfaceKind == kMemberInterface) {
    std::lock_guard<std::mutex> lock(MemberCardDeviceLock);
    if (MemberCardDevice) MemberCardDevice->ShowOptionForm();
  }
}

void TMainForm::ChangePasswordActionExecute() {
  if (CheckAdminPassword(this)) ChangeAdminPassword(this);
}

void TMainForm::AboutActionExecute() { ShowAboutDialog(); }

void TMainForm::TestActionExecute() {
  if (InterfaceKind == kPoliceInterface) {
    // The guest text as the police reply carries it; empty when the
    // provider has no current guest. A bad GenderID shows its error.
    if (const std::optional<std::string> guest = CurrentGuestXml())
      ShowMessageBox(this, ApplicationTitle(), QString::fromStdString(*guest),
                     QMessageBox::NoIcon);
  }
  if (InterfaceKind == kMemberInterface) ShowMemberTestDialog();
}

int RunMainForm(QApplication& application, TBaseDoorlock* driver, int kind) {
  InterfaceKind = kind;
  if (driver) Doorlock = driver;
  application.setWindowIcon(ApplicationIcon());
  // Only an allowed close ends the run, not the last window going away.
  application.setQuitOnLastWindowClosed(false);

  auto form = std::make_unique<TMainForm>();
  MainForm = form.get();
  // exit() ends every running loop, the modal dialogs' included, without
  // sending windows a close of their own.
  QObject::connect(
      form.get(), &TMainForm::Closed, &application,
      [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

  QSocketNotifier shutdownSignal(InstallShutdownSignalPipe(),
                                 QSocketNotifier::Read);
  QObject::connect(&shutdownSignal, &QSocketNotifier::activated, form.get(),
                   [&shutdownSignal, &form](QSocketDescriptor pipe) {
                     shutdownSignal.setEnabled(false);
                     char byte;
                     (void)!read(pipe, &byte, 1);
                     form->CloseBySignal();
                   });

  form->show();
  application.exec();
  form.reset();
  MainForm = nullptr;
  return 0;
}
