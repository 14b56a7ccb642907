// The process-wide objects of the server, brought up and released in their
// fixed order around the life of the main window (or the headless runner).
#pragma once

#include <memory>
#include <string>

#include "base/AppPaths.h"
#include "base/LogRetention.h"

// Raises the soft limit of open files to the hard limit, as servers do: a
// thread and a descriptor per connection with no connection limit, and the
// common soft limit of 1024 would let a thousand idle peers lock out the
// PMS. Left as it is when the system refuses.
void RaiseOpenFileLimit();

// Door lock options, system options, log file and the store (Client.db, or
// the shared database that Option.ini names), in that order, from the
// folders of the run. Problems are logged, never fatal.
void CreateServerObjects(const TAppFolders& folders);

// After CreateServerObjects: checks the site settings that must be right
// before anything is served, reports a stored administrator password that
// cannot serve, and starts deleting old daily logs (LogRetentionDays).
// Option.ini is checked against the known sections and keys: each finding
// goes to the log and to standard error; one that stops start-up (the
// listening port of kind outside 1-65535, a section given twice) and a
// wrong AllowedPeers (or none for the police kind, see AdmissionOf) throw
// EConfigError naming what is wrong, after logging it. The result must be
// freed before ReleaseServerObjects.
std::unique_ptr<TLogRetention> StartSiteUpkeep(const TAppFolders& folders,
                                               int kind);

// The store, then the log: the log is the last thing anyone may use. A
// connection thread still running after a timed-out stop finds them gone
// (null) rather than freed under it.
void ReleaseServerObjects();
