// The program entry of issuertest: binds the encoder library as the program
// loads, then shows the card issuer test window until it is closed.
#include <iostream>
#include <optional>
#include <string>

#include <QApplication>

#include "base/AppPaths.h"
#include "base/ProgramInfo.h"
#include "encoder/IcDll.h"
#include "issuertest/Form1.h"
#include "gui/Display.h"
#include "gui/MessageBoxes.h"

namespace {

// The caption of error boxes; the window's own caption comes from info.ini.
const char kTitle[] = "issuertest";

const char kUsage[] =
    "usage: issuertest [--help | --version]\n"
    "The card issuer test window: reads, writes and erases cards on the\n"
    "encoder through libICDLL.so beside this program, without the server.\n"
    "Needs a display. Settings: info.ini in the working directory.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> done =
          CheckNoArguments(argc, argv, kTitle, kUsage))
    return *done;
  std::string error;
  if (!LoadIcDll(ExeDir(), error)) {
    std::cerr << kTitle << ": " << error << std::endl;
    if (HasDisplay()) {
      QApplication application(argc, argv);
      SetApplicationTitle(QString::fromLatin1(kTitle));
      ShowErrorBox(nullptr, QString::fromStdString(error));
    }
    return 1;
  }
  if (!HasDisplay()) {
    std::cerr << kTitle
              << ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "this tool is only a window, run it on the desktop"
              << std::endl;
    return 1;
  }

  QApplication application(argc, argv);
  SetApplicationTitle(QString::fromLatin1(kTitle));
  TForm1 form;
  form.show();
  return application.exec();
}
