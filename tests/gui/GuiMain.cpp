// The GUI tests share one QApplication, created before any test runs. They
// need no display: without a platform named, they draw off screen (also when
// the build lists the tests). Without a runtime directory they take the
// build's private one (CTest names it; the build's listing does not), so Qt
// does not warn about a missing XDG_RUNTIME_DIR.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const char* runtime_dir = LOCKBRIDGE_BUILD_DIR "/tests/xdg-runtime";
    mkdir(runtime_dir, 0700);
    chmod(runtime_dir, 0700);
    qputenv("XDG_RUNTIME_DIR", runtime_dir);
  }
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
