// What the window and dialog tests share: options in a scratch Option.ini
// with a free listening port, the door lock interface kind, message boxes
// recorded instead of shown, and answers for modal dialogs.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/CheckPasswordForm.h"
#include "admin/PasswordGate.h"
#include "base/InterfaceKind.h"
#include "gui/MessageBoxes.h"
#include "base/SysOption.h"
#include "doorlock/BaseDoorlock.h"
#include "tests/support/WireClient.h"
#include "tests/support/TempDir.h"

struct TRecordedBox {
  QString Caption;
  QString Text;
  QMessageBox::Icon Icon;
};

class TGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOptions = std::make_unique<TSysOption>(Dir.File("Option.ini"));
    FOptions->Load();
    FOptions->DoorlockPortNo = FreePort();
    SysOption = FOptions.get();
    InterfaceKind = kDoorlockInterface;
    // Wrong entries of one test must not make the next one wait.
    AdminPasswordGate().Restart([] { return TPasswordGate::TClock::time_point{}; },
                                [](TPasswordGate::TClock::duration) {});
    SetMessageBoxHookForTesting([this](const QString& caption,
                                       const QString& text,
                                       QMessageBox::Icon icon) {
      Boxes.push_back({caption, text, icon});
    });
  }

  void TearDown() override {
    // Answers still waiting must not reach the next test's dialogs.
    FAnswers.reset();
    SetMessageBoxHookForTesting(nullptr);
    AdminPasswordGate().Restart(nullptr, nullptr);
    SysOption = nullptr;
    Doorlock = nullptr;
  }

  // Runs answer on the next modal dialog of type T as soon as it is open.
  // An answer whose dialog never opens gives up after ten seconds.
  template <typename T>
  void WhenOpens(std::function<void(T*)> answer) {
    auto* timer = new QTimer(FAnswers.get());
    const QDeadlineTimer deadline(10000);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        timer->stop();
        answer(dialog);
        timer->deleteLater();
      } else if (deadline.hasExpired()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(10);
  }

  // Types text into the password box and clicks OK.
  static void EnterPassword(QDialog* prompt, const QString& text) {
    prompt->findChild<QLineEdit*>("edtPswd")->setText(text);
    prompt->findChild<QPushButton*>("btnOK")->click();
  }

  // Answers the next password prompt with text, then cancels it when the
  // entry did not close it.
  void AnswerPrompt(const QString& text) {
    WhenOpens<TCheckPasswordForm>([text](TCheckPasswordForm* prompt) {
      EnterPassword(prompt, text);
      if (prompt->isVisible()) prompt->reject();
    });
  }

  // The boxes shown so far, as "caption|text".
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TRecordedBox& box : Boxes)
      texts.push_back((box.Caption + "|" + box.Text).toStdString());
    return texts;
  }

  TTempDir Dir;
  std::vector<TRecordedBox> Boxes;

 private:
  std::unique_ptr<TSysOption> FOptions;
  std::unique_ptr<QObject> FAnswers = std::make_unique<QObject>();
};
