// Internal, not for integrators: the start-up steps that lockbridge's main
// and RunServer (app/ServerEntry.h) share.
#pragma once

#include <memory>
#include <string>

class QApplication;
class TLogRetention;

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
