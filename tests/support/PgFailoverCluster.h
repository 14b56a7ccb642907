// A PostgreSQL primary with a standby that pg_auto_failover promotes when
// the primary dies: a monitor and two data nodes on 127.0.0.1, each on a
// free port, run by pg_autoctl as the unprivileged PostgreSQL user (the
// tests run as root, which PostgreSQL refuses) in a scratch folder of the
// test's own. Replication is synchronous, as pg_auto_failover sets it up
// for two nodes; the monitor's health checks are shortened so that a
// failover takes seconds, not the best part of a minute. Commit time
// stamps are on, so a test can tell when a row was written.
//
// Threads: one test thread. The object owns the three pg_autoctl processes
// (each the leader of a process group that holds its PostgreSQL) and stops
// them, and anything of theirs left, when it is destroyed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// Why a cluster cannot be made here (pg_auto_failover, which only the
// strict run installs, or PostgreSQL is missing), or empty: for a test that
// skips rather than fails where it is not installed.
std::string PgAutoFailoverMissing();

class TPgFailoverCluster {
 public:
  TPgFailoverCluster();
  ~TPgFailoverCluster();
  TPgFailoverCluster(const TPgFailoverCluster&) = delete;
  TPgFailoverCluster& operator=(const TPgFailoverCluster&) = delete;

  // Makes and starts the monitor, node 0 as the primary and node 1 as its
  // synchronous standby, and waits (at most a few minutes on a busy
  // machine) until the monitor reports them so; false with Error() set.
  bool Start();
  const std::string& Error() const { return FError; }

  // Both nodes, for libpq to find the primary of the moment.
  std::string ConnectionString() const;
  // One node alone.
  std::string NodeConnectionString(int node) const;

  // Kills the node's pg_autoctl and its PostgreSQL at once (SIGKILL to the
  // whole process group), as a crash of its machine would.
  bool KillNode(int node);
  // Waits until the monitor reports the node as the primary, alone
  // ("wait_primary") or with a standby ("primary"); false after seconds.
  bool WaitUntilPrimary(int node, int seconds);
  // The monitor's view, e.g. "node_1 primary/primary, node_2 ...", for a
  // failure's message.
  std::string States() const;

 private:
  struct TNode {
    std::string Name;  // the monitor's name for it; its data folder too
    int Port = -1;
    std::unique_ptr<TChildProcess> Run;  // pg_autoctl run, once started
  };

  std::vector<std::string> AutoctlCommand(
      const std::vector<std::string>& args) const;
  bool Autoctl(const std::vector<std::string>& args);
  bool Launch(TNode& node);
  bool Append(const std::string& file, const std::string& lines);
  bool WaitForStates(const std::vector<std::string>& wanted, int seconds);
  void Stop(TNode& node);

  TTempDir FDir;
  std::string FBinDir;
  TNode FMonitor;
  std::vector<TNode> FNodes;
  std::string FError;
};
