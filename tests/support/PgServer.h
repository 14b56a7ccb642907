// A PostgreSQL server of the test's own: a cluster in a scratch directory,
// listening on a free port of 127.0.0.1, trust authentication for the
// superuser "lockbridge". PostgreSQL refuses to run as root, so its programs
// run as the unprivileged "postgres" user (or "nobody"). initdb runs once per
// build into a template that each server copies, which keeps a test's
// server down to about a second.
//
// Threads: one test thread; Start and Stop may alternate any number of times
// (the data and the port stay). The destructor stops a running server and
// removes everything.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct passwd;

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin;
// empty when there is none.
std::string PgServerBinDir();
// The unprivileged account PostgreSQL runs as ("postgres", else "nobody").
const passwd* PgServerUser();
// Hands a file or folder to that account; false when that failed.
bool GiveToPgServerUser(const std::string& path);

class TPgServer {
 public:
  TPgServer();
  ~TPgServer();
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  // Both wait until the server is up (or down); false with Error() set
  // when that did not happen.
  bool Start();
  bool Stop();
  bool Running() const { return FRunning; }
  const std::string& Error() const { return FError; }

  int Port() const { return FPort; }
  // The postmaster's process id while it runs; 0 otherwise.
  int ServerPid() const;
  // A libpq connection string to the "postgres" database as "lockbridge".
  std::string ConnectionString() const;
  // The same through the server's socket in its own folder: while the
  // server is stopped a connect fails at once, and no other process can
  // answer in its place (its TCP port, once free, may be taken by anyone,
  // or be held in TIME_WAIT by a connection the server closed first).
  std::string SocketConnectionString() const;
  // That folder, as a connection string's host.
  std::string SocketDir() const { return FDir.Dir(); }
  // The shared store's schema script from the source tree, which makes its
  // tables on a server of a test's own.
  static std::string SchemaScript();

 private:
  bool Run(const std::string& program, const std::vector<std::string>& args);

  TTempDir FDir;
  int FPort = -1;
  bool FRunning = false;
  bool FPrepared = false;
  std::string FError;
};
