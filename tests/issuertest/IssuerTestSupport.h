// What the issuertest tests share: the stand-in encoder on a scratch state
// directory (see SimulatedEncoderTest), the scratch directory as the working
// directory (where info.ini is looked for), and message boxes recorded
// instead of shown.
#pragma once

#include <unistd.h>

#include <QMessageBox>
#include <QString>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "gui/MessageBoxes.h"
#include "tests/support/SimulatedEncoder.h"

struct TShownBox {
  std::string Text;
  QMessageBox::Icon Icon;
};

class IssuerTest : public SimulatedEncoderTest {
 protected:
  void SetUp() override {
    SimulatedEncoderTest::SetUp();
    char* previous = getcwd(nullptr, 0);
    FPreviousDir = previous ? previous : "/";
    free(previous);
    ASSERT_EQ(chdir(Scratch.Dir().c_str()), 0);
    SetMessageBoxHookForTesting([this](const QString&, const QString& text,
                                       QMessageBox::Icon icon) {
      Boxes.push_back({text.toStdString(), icon});
    });
  }
  void TearDown() override {
    SetMessageBoxHookForTesting(nullptr);
    SetClockForTesting(nullptr);
    if (chdir(FPreviousDir.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
    SimulatedEncoderTest::TearDown();
  }

  void WriteInfoIni(const std::string& lines) {
    WriteWholeFile(Scratch.File("info.ini"), "[sys]\n" + lines);
  }

  // encoder-sim on the encoder issuertest opens by default (port 1).
  TProgramRun Encoder(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "1"});
    return Sim(args);
  }
  std::string Card() { return Encoder({"show"}).Out; }
  void Arm(const std::string& op, int code) {
    ASSERT_EQ(Encoder({"fail", op, std::to_string(code)}).ExitCode, 0);
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TShownBox& box : Boxes) texts.push_back(box.Text);
    return texts;
  }

  std::vector<TShownBox> Boxes;

 private:
  std::string FPreviousDir;
};
