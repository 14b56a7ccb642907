// The process-wide objects of the server, brought up and released in their
// fixed order around the life of the main window (or the headless runner).
#pragma once

#include <string>

// Door lock options, log file, system options and the store (Client.db, or
// the shared database that Option.ini names), in that order, all from files
// beside the executable. Problems are logged, never fatal.
void CreateServerObjects(const std::string& exeDir);

// The site settings that must be right before anything is served (the
// AllowedPeers list); throws EConfigError naming what is wrong.
void CheckServerOptions();

// The store, then the log: the log is the last thing anyone may use. A
// connection thread still running after a timed-out stop finds them gone
// (null) rather than freed under it.
void ReleaseServerObjects();
