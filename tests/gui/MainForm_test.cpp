#include "gui/MainForm.h"

#include <QAction>
#include <QPlainTextEdit>
#include <condition_variable>
#include <csignal>
#include <unistd.h>
#include <mutex>

#include "gui/ChangePasswordForm.h"
#include "gui/DoorlockTestForm.h"
#include "tests/gui/GuiFixture.h"

namespace {

const char kTitle[] = "TaviroQuenta门锁接口";
const char kStartLine[] = "门锁接口监听服务器已经启动...";
const char kStopLine[] = "接口监听服务器已经停止。";

class TOptionFormDoorlock : public TBaseDoorlock {
 public:
  void ShowOptionForm() override { ++OptionFormsShown; }
  int OptionFormsShown = 0;
};

class MainFormTest : public TGuiTest {
 protected:
  // A new window whose memo text, the lines of its last moments included,
  // stays readable after it is freed.
  std::unique_ptr<TMainForm> NewForm() {
    auto form = std::make_unique<TMainForm>();
    auto* memo = form->findChild<QPlainTextEdit*>("InfoMemo");
    MemoText = memo->toPlainText();
    QObject::connect(memo, &QPlainTextEdit::textChanged,
                     [this, memo] { MemoText = memo->toPlainText(); });
    return form;
  }

  void Trigger(TMainForm& form, const char* action) {
    form.findChild<QAction*>(action)->trigger();
  }

  QString MemoText;
};

TEST_F(MainFormTest, StartsTitledWithTheListenerServing) {
  auto form = NewForm();
  EXPECT_EQ(form->windowTitle().toStdString(), kTitle);
  EXPECT_EQ(ApplicationTitle().toStdString(), kTitle);
  // Qt's display name stays untouched: Qt would append it to the caption of
  // every dialog and box on a real desktop ("提示 — TaviroQuenta门锁接口").
  EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(),
            QCoreApplication::applicationName().toStdString());
  EXPECT_EQ(MemoText.toStdString(), kStartLine);
  EXPECT_TRUE(form->ListenerActive());
  EXPECT_TRUE(PortAccepts(SysOption->DoorlockPortNo));
  EXPECT_TRUE(Boxes.empty());

  form.reset();
  EXPECT_EQ(MemoText.toStdString(), std::string(kStartLine) + "\n" + kStopLine);
  EXPECT_FALSE(PortAccepts(SysOption->DoorlockPortNo));
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, TakenPortShowsOneErrorAndTheWindowGoesOnWithoutListener) {
  TPortHold holder(0, TPortHold::kListening);
  SysOption->DoorlockPortNo = holder.Port();
  auto form = NewForm();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Caption.toStdString(), kTitle);
  EXPECT_EQ(Boxes[0].Text.toStdString(),
            "Could not bind socket. Address and port are already in use.");
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(MemoText.toStdString(), kStartLine);
  EXPECT_FALSE(form->ListenerActive());

  form.reset();
  EXPECT_EQ(MemoText.toStdString(), std::string(kStartLine) + "\n" + kStopLine);
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(MainFormTest, WrongPasswordOrCancelKeepsTheWindowAndListener) {
  auto form = NewForm();
  form->show();
  bool textKept = false;
  WhenOpens<TCheckPasswordForm>([&](TCheckPasswordForm* prompt) {
    EnterPassword(prompt, "Mirtel");
    textKept = prompt->isVisible() &&
               prompt->findChild<QLineEdit*>("edtPswd")->text() == "Mirtel";
    prompt->reject();
  });
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(textKept);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"提示|密码错误 ！"});
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);

  WhenOpens<TCheckPasswordForm>([](TCheckPasswordForm* prompt) {
    QTest::keyClick(prompt, Qt::Key_Escape);
  });
  Trigger(*form, "ExitAction");

  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->ListenerActive());
  EXPECT_TRUE(PortAccepts(SysOption->DoorlockPortNo));
}

TEST_F(MainFormTest, RightPasswordWithBlanksAroundClosesIt) {
  auto form = NewForm();
  form->show();
  bool closed = false;
  QObject::connect(form.get(), &TMainForm::Closed, [&] { closed = true; });
  AnswerPrompt("  mirtel \t");
  Trigger(*form, "ExitAction");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(MainFormTest, OptionsAskForThePasswordFirstAndTestDoesNot) {
  TOptionFormDoorlock doorlock;
  Doorlock = &doorlock;
  auto form = NewForm();

  WhenOpens<TCheckPasswordForm>(
      [](TCheckPasswordForm* prompt) { prompt->reject(); });
  Trigger(*form, "OptionAction");
  EXPECT_EQ(doorlock.OptionFormsShown, 0);

  AnswerPrompt("mirtel");
  Trigger(*form, "OptionAction");
  EXPECT_EQ(doorlock.OptionFormsShown, 1);

  // The test dialog opens at once: no prompt comes first.
  bool asked = false, tested = false;
  WhenOpens<QDialog>([&](QDialog* dialog) {
    asked = qobject_cast<TCheckPasswordForm*>(dialog) != nullptr;
    tested = qobject_cast<TDoorlockTestForm*>(dialog) != nullptr;
    dialog->reject();
  });
  Trigger(*form, "TestAction");
  EXPECT_FALSE(asked);
  EXPECT_TRUE(tested);
}

TEST_F(MainFormTest, ChangePasswordAsksFirstThenStoresTheHash) {
  auto form = NewForm();
  AnswerPrompt("mirtel");
  WhenOpens<TChangePasswordForm>([](TChangePasswordForm* dialog) {
    dialog->findChild<QLineEdit*>("edtPswd")->setText("fresh");
    dialog->findChild<QLineEdit*>("edtConfirmPswd")->setText("fresh");
    dialog->findChild<QPushButton*>("btnOK")->click();
  });
  Trigger(*form, "ChangePasswordAction");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"提示|管理员密码更改成功！"});

  AnswerPrompt("fresh");
  EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, MenusAndToolBarHoldTheCommandsInOrder) {
  auto form = NewForm();
  const auto captions = [&](const char* name) {
    std::vector<std::string> texts;
    for (QAction* action : form->findChild<QWidget*>(name)->actions())
      texts.push_back(action->isSeparator() ? "-"
                                            : action->text().toStdString());
    return texts;
  };
  EXPECT_EQ(captions("FileMenu"), std::vector<std::string>{"退出(&X)"});
  EXPECT_EQ(captions("ToolMenu"),
            (std::vector<std::string>{"选项(&O)...", "测试(&T)", "发卡记录",
                                      "-", "更改管理员密码(&C)"}));
  EXPECT_EQ(captions("HelpMenu"), std::vector<std::string>{"关于(&A)..."});
  EXPECT_EQ(captions("ToolBar"),
            (std::vector<std::string>{"选项(&O)...", "更改管理员密码(&C)", "-",
                                      "关于(&A)...", "-", "退出(&X)"}));
  EXPECT_TRUE(form->findChild<QAction*>("TestAction")->icon().isNull());
}

// 873 x 500 is the window's outer size, frame included, with the memo at
// 857 x 401 inside it, on whatever frame the platform draws.
TEST_F(MainFormTest, OuterSizeAndMemoAsDesigned) {
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->frameGeometry().size(), QSize(873, 500));
  EXPECT_EQ(form->findChild<QPlainTextEdit*>("InfoMemo")->size(),
            QSize(857, 401));
}

// A handler that stays busy until the test lets it go, so that stopping the
// listener runs out of time.
class TBusyHandler : public TMessageHandler {
 public:
  static void Release() {
    std::lock_guard<std::mutex> guard(Lock);
    Released = true;
    Changed.notify_all();
  }
  void HandleMessage(TConnection&, const std::string&) override {
    std::unique_lock<std::mutex> guard(Lock);
    Changed.wait_for(guard, std::chrono::seconds(30), [] { return Released; });
  }
  static inline std::mutex Lock;  // guards Released
  static inline std::condition_variable Changed;
  static inline bool Released = false;
};

// Sends one request that the busy handler holds on to; the socket is
// closed when the test is over.
class TBusyClient {
 public:
  explicit TBusyClient(int port) : FSocket(ConnectTo(port, 2)) {
    send(FSocket, "busy", 5, MSG_NOSIGNAL);
  }
  ~TBusyClient() {
    if (FSocket >= 0) close(FSocket);
  }

 private:
  int FSocket;
};

// Connections still busy when the window goes: the time-out is shown to a
// person, but only written out when a shutdown signal closed the window.
class BusyShutdownTest : public MainFormTest,
                         public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    TBusyHandler::Release();
    RegisterHandlerClass(kDoorlockInterface, nullptr);
    MainFormTest::TearDown();
  }
};

TEST_P(BusyShutdownTest, StopTimeoutIsShownUnlessClosedBySignal) {
  const bool bySignal = GetParam();
  TBusyHandler::Released = false;
  RegisterHandlerClass(kDoorlockInterface, [](TInfoMemo*) {
    return std::make_unique<TBusyHandler>();
  });
  auto form = NewForm();
  TBusyClient client(SysOption->DoorlockPortNo);
  QTest::qWait(200);
  if (bySignal) {
    form->CloseBySignal();
  } else {
    AnswerPrompt("mirtel");
    form->close();
  }
  form.reset();
  if (bySignal) {
    EXPECT_TRUE(Boxes.empty());
  } else {
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption.toStdString(), kTitle);
    EXPECT_EQ(Boxes[0].Text.toStdString(), "Terminate Thread Timeout");
  }
}

INSTANTIATE_TEST_SUITE_P(Close, BusyShutdownTest, ::testing::Bool());

// Ends a run that failed to notice the signal, so the test cannot hang.
class TRunSafety {
 public:
  TRunSafety() {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, [] {
      ADD_FAILURE() << "the run did not end";
      QCoreApplication::exit(1);
    });
    FTimer.start(10000);
  }

 private:
  QTimer FTimer;
};

// The run ends on a shutdown signal without asking for the password, also
// when the signal comes while a close is waiting at the prompt.
class RunMainFormTest : public TGuiTest,
                        public ::testing::WithParamInterface<bool> {};

TEST_P(RunMainFormTest, ShutdownSignalEndsTheRunWithoutPassword) {
  const bool whilePrompting = GetParam();
  InterfaceKind = 0;
  TOptionFormDoorlock doorlock;
  TRunSafety safety;
  if (whilePrompting) {
    WhenOpens<TCheckPasswordForm>(
        [](TCheckPasswordForm*) { kill(getpid(), SIGTERM); });
    QTimer::singleShot(
        0, [] { MainForm->findChild<QAction*>("ExitAction")->trigger(); });
  } else {
    QTimer::singleShot(0, [] { kill(getpid(), SIGTERM); });
  }

  EXPECT_EQ(RunMainForm(*qApp, &doorlock), 0);
  EXPECT_EQ(InterfaceKind, kDoorlockInterface);
  EXPECT_EQ(Doorlock, &doorlock);
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_FALSE(PortAccepts(SysOption->DoorlockPortNo));
}

INSTANTIATE_TEST_SUITE_P(Signal, RunMainFormTest, ::testing::Bool());

// A signal that comes while the error box of a listener that could not start
// is open ends that box and the run at once: nobody has to press OK.
class StartUpSignalTest : public TGuiTest {};

TEST_F(StartUpSignalTest, EndsTheRunWhileTheListenerErrorBoxIsOpen) {
  TPortHold holder(0, TPortHold::kListening);
  SysOption->DoorlockPortNo = holder.Port();
  TOptionFormDoorlock doorlock;
  bool boxEnded = false;
  bool windowShown = false;
  // The box as a person sees it, whose OK nobody presses.
  SetMessageBoxHookForTesting([&](const QString& caption, const QString& text,
                                  QMessageBox::Icon icon) {
    Boxes.push_back({caption, text, icon});
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &box, &QMessageBox::accept);
    safety.start(10000);
    QTimer::singleShot(0, [] { kill(getpid(), SIGTERM); });
    box.exec();
    boxEnded = safety.isActive();
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (MainForm && MainForm->isVisible()) windowShown = true;
  });
  watch.start(5);
  TRunSafety safety;

  EXPECT_EQ(RunMainForm(*qApp, &doorlock), 0);
  EXPECT_TRUE(boxEnded);
  EXPECT_FALSE(windowShown);
  EXPECT_EQ(MainForm, nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
}

}  // namespace
