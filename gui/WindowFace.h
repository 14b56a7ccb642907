// The face of lockbridge with a display: the main window, error boxes. Only
// the programs with windows link it; lockbridged never does.
#pragma once

#include <memory>

#include "app/ServerFace.h"

class QApplication;

class TWindowFace : public TServerFace {
 public:
  // argc and argv are handed to QApplication: they must outlive the face.
  TWindowFace(int& argc, char** argv);
  ~TWindowFace() override;

  void Open() override;
  // Standard error, then an error box (the application is made for it when
  // the run ends before Open).
  void ReportFatal(int kind, const std::string& text) override;
  int Serve(TBaseDoorlock* driver, int kind) override;
  void Close() override;

 private:
  int& FArgc;
  char** FArgv;
  std::unique_ptr<QApplication> FApplication;
};

// Main thread, at start-up: the window face when there is a display, the
// headless one otherwise, as lockbridge has always chosen.
std::unique_ptr<TServerFace> FaceForDisplay(int& argc, char** argv);
