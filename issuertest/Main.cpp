// The program entry of issuertest: binds the encoder library as the program
// loads, then shows the card issuer test window until it is closed.
#include <iostream>
#include <string>

#include <QApplication>

#include "core/AppPaths.h"
#include "encoder/IcDll.h"
#include "issuertest/Form1.h"
#include "shell/Display.h"
#include "shell/MessageBoxes.h"

namespace {

// The caption of error boxes; the window's own caption comes from info.ini.
const char kTitle[] = "issuertest";

}  // namespace

int main(int argc, char** argv) {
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
