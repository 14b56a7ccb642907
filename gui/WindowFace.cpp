/*
 * Owns the QApplication and runs the main window or a fatal error box on it. Serve and ReportFatal
 * both go through Open, which creates the application on first need, and Close destroys it.
 */
#include "gui/WindowFace.h"

#include <errno.h>  // program_invocation_short_name
#include <iostream>

#include <QApplication>

#include "app/HeadlessFace.h"
#include "gui/MainForm.h"
#include "gui/ShutdownSignalWatch.h"
#include "base/InterfaceKind.h"
#include "gui/Display.h"
#include "gui/MessageBoxes.h"

TWindowFace::TWindowFace(int& argc, char** argv) : FArgc(argc), FArgv(argv) {}

TWindowFace::~TWindowFace() = default;

void TWindowFace::Open() {
  // Repeated calls keep the existing application, as Qt allows only one at a time.
  if (!FApplication) FApplication = std::make_unique<QApplication>(FArgc, FArgv);
}

void TWindowFace::ReportFatal(int kind, const std::string& text) {
  // Written before Open, so the text is out even when Qt cannot start and ends the process.
  std::cerr << program_invocation_short_name << ": " << text << std::endl;
  Open();
  SetApplicationTitle(QString::fromStdString(InterfaceTitle(kind)));
  // A shutdown signal ends the box; the program is ending anyway.
  TShutdownSignalWatch shutdownSignal(CloseModalDialogs);
  ShowErrorBox(nullptr, QString::fromStdString(text));
}

int TWindowFace::Serve(TBaseDoorlock* driver, int kind) {
  Open();
  return RunMainForm(*FApplication, driver, kind, &FStopCause);
}

void TWindowFace::Close() { FApplication.reset(); }

std::unique_ptr<TServerFace> FaceForDisplay(int& argc, char** argv) {
  if (HasDisplay()) return std::make_unique<TWindowFace>(argc, argv);
  return std::make_unique<THeadlessFace>();
}
