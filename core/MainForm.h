// The server's main window (declared here for the program entry; the Qt
// helper fills in the class).
#pragma once

class QApplication;
class TBaseDoorlock;

// Sets the interface kind to door lock, makes driver (when not null) the
// process-wide Doorlock, shows the main window until its close is allowed
// (or a shutdown signal arrives) and frees it. Returns the process exit code
// the window leaves behind (0).
int RunMainForm(QApplication& application, TBaseDoorlock* driver);
