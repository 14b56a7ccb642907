// The entry of a server build: lockbridge's own main, and RunServer, the one
// call that a build playing the police or the member card role makes from
// its main with the provider or device it supplies (see the README).
#pragma once

#include <string>

class QApplication;
class TBaseMember;
class TBasePolice;

// Main thread, from main. Brings up the process-wide objects beside the
// executable, installs the provider (or device) in its process-wide
// reference, runs the server of the kind (police 2, member card 3) with its
// window when there is a display, headless otherwise, until the window is
// closed or SIGTERM or SIGINT arrives; then removes the reference (under its
// lock, so no request is using it) and releases everything. The object
// must outlive the call. Returns the process exit code.
int RunServer(int argc, char** argv, TBasePolice& provider);
int RunServer(int argc, char** argv, TBaseMember& device);

// Errors that would be a message box go to standard error in any case, so
// that a service's journal holds them too; with an application, also to an
// error box.
void ReportFatal(QApplication* application, const std::string& text);
