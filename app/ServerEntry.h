// The entry of a server build: lockbridge's own main, and RunServer, the one
// call that a build playing the police or the member card role makes from
// its main with the provider or device it supplies (see the README).
#pragma once

#include <memory>
#include <string>

class QApplication;
class TLogRetention;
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

// First in every server build's main, before any thread exists: the
// shutdown signals blocked in every thread and waited for by one, the soft
// open-file limit raised, SIGPIPE ignored.
void PrepareServerProcess();

// Main thread. The process-wide objects beside the executable, the
// application object when there is a display (argc must outlive it), and
// the site upkeep. A wrong site setting is reported (titled for kind), what
// was brought up is released, and false is returned: exit with 1.
bool BringUpServer(const std::string& exeDir, int kind, int& argc,
                   char** argv, std::unique_ptr<QApplication>& application,
                   std::unique_ptr<TLogRetention>& retention);

// Errors that would be a message box go to standard error in any case, so
// that a service's journal holds them too; with an application, also to an
// error box.
void ReportFatal(QApplication* application, const std::string& text);
