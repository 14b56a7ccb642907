#include "tests/support/PgFailoverCluster.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "store/PgConnection.h"
#include "tests/support/FreePort.h"
#include "tests/support/PgServer.h"

namespace {

const char kAutoctl[] = "/usr/bin/pg_autoctl";

// The monitor notices a dead node within about two seconds and promotes
// the standby soon after; its defaults would keep writes down for most of
// a minute.
const char kMonitorSettings[] =
    "shared_buffers = '16MB'\n"
    "pgautofailover.health_check_period = 1000\n"
    "pgautofailover.health_check_timeout = 1000\n"
    "pgautofailover.health_check_max_retries = 1\n"
    "pgautofailover.health_check_retry_delay = 500\n"
    "pgautofailover.node_considered_unhealthy_timeout = 2000\n"
    "pgautofailover.primary_demote_timeout = 3000\n";

// pg_autoctl sizes the buffers for the whole machine, which the other
// tests running beside this one need. The standby copies these settings
// with the primary's data. A killed process loses nothing the kernel holds:
// without fsync the nodes keep up on a busy machine.
const char kNodeSettings[] =
    "shared_buffers = '32MB'\n"
    "track_commit_timestamp = on\n"
    "fsync = off\n";

bool Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

}  // namespace

TPgFailoverCluster::TPgFailoverCluster() : FBinDir(PgServerBinDir()) {
  FMonitor.Name = "monitor";
  FMonitor.Port = FreePort();
  for (int node = 1; node <= 2; ++node)
    FNodes.push_back({"node_" + std::to_string(node), FreePort(), nullptr});
}

TPgFailoverCluster::~TPgFailoverCluster() {
  for (TNode& node : FNodes) Stop(node);
  Stop(FMonitor);
}

std::string TPgFailoverCluster::ConnectionString() const {
  return "host=127.0.0.1,127.0.0.1 port=" + std::to_string(FNodes[0].Port) +
         "," + std::to_string(FNodes[1].Port) +
         " dbname=postgres user=postgres target_session_attrs=read-write";
}

std::string TPgFailoverCluster::NodeConnectionString(int node) const {
  return "host=127.0.0.1 port=" + std::to_string(FNodes[node].Port) +
         " dbname=postgres user=postgres";
}

// pg_autoctl with args, through env: it keeps its configuration and state
// under HOME and the XDG folders, and its pid files in XDG_RUNTIME_DIR, all
// in the scratch folder.
std::vector<std::string> TPgFailoverCluster::AutoctlCommand(
    const std::vector<std::string>& args) const {
  std::vector<std::string> command{"/usr/bin/env",
                                   "HOME=" + FDir.Dir(),
                                   "XDG_CONFIG_HOME=" + FDir.File("config"),
                                   "XDG_DATA_HOME=" + FDir.File("share"),
                                   "XDG_RUNTIME_DIR=" + FDir.File("run"),
                                   "PATH=" + FBinDir + ":/usr/bin:/bin",
                                   kAutoctl};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

bool TPgFailoverCluster::Autoctl(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-u", PgServerUser()->pw_name, "--"};
  for (std::string& word : AutoctlCommand(args)) all.push_back(std::move(word));
  // Node 2's pg_basebackup on a busy machine is the longest of them.
  const TProgramRun run = RunProgram("/usr/sbin/runuser", all, 180);
  if (run.ExitCode == 0) return true;
  FError = "pg_autoctl " + args[0] + " " + args[1] + " failed (" +
           std::to_string(run.ExitCode) + "): " + run.Err;
  return false;
}

// "pg_autoctl run" under setsid: its pid is its process group's id, and
// the group holds its PostgreSQL, whose own children follow the postmaster
// when it dies.
bool TPgFailoverCluster::Launch(TNode& node) {
  const passwd* user = PgServerUser();
  node.Run = std::make_unique<TChildProcess>();
  node.Run->RunAs(user->pw_uid, user->pw_gid);
  std::vector<std::string> argv{"setsid"};
  for (std::string& word :
       AutoctlCommand({"run", "--pgdata", FDir.File(node.Name)}))
    argv.push_back(std::move(word));
  node.Run->Start("/usr/bin/setsid", argv, {}, FDir.File(node.Name + ".out"),
                  FDir.File(node.Name + ".err"));
  for (int i = 0; i < 100 && getpgid(node.Run->Pid()) != node.Run->Pid(); ++i)
    Sleep(10);
  if (getpgid(node.Run->Pid()) == node.Run->Pid()) return true;
  FError = "pg_autoctl run of " + node.Name + " did not start a process group";
  return false;
}

bool TPgFailoverCluster::Append(const std::string& file,
                                const std::string& lines) {
  std::ofstream out(file, std::ios::app);
  out << lines;
  if (out.flush()) return true;
  FError = "cannot write " + file;
  return false;
}

std::string PgAutoFailoverMissing() {
  if (PgServerBinDir().empty() || access(kAutoctl, X_OK) != 0 || !PgServerUser())
    return "pg_auto_failover is not installed (Debian packages "
           "postgresql-15-auto-failover and pg-auto-failover-cli; "
           "scripts/test.sh --strict installs them)";
  return "";
}

bool TPgFailoverCluster::Start() {
  FError = PgAutoFailoverMissing();
  if (!FError.empty()) return false;
  std::error_code ignored;
  std::filesystem::create_directories(FDir.File("run"), ignored);
  std::filesystem::permissions(FDir.File("run"),
                               std::filesystem::perms::owner_all, ignored);
  if (!GiveToPgServerUser(FDir.Dir()) || !GiveToPgServerUser(FDir.File("run"))) {
    FError = "cannot hand " + FDir.Dir() + " to the PostgreSQL user";
    return false;
  }
  const std::string pgctl = FBinDir + "/pg_ctl";
  // Without --hostname the monitor takes the machine's name, and it has no
  // --listen: it is told to listen on loopback only before its first start.
  if (!Autoctl({"create", "monitor", "--pgdata", FDir.File("monitor"),
                "--pgport", std::to_string(FMonitor.Port), "--pgctl", pgctl,
                "--hostname", "127.0.0.1", "--auth", "trust", "--no-ssl"}) ||
      !Autoctl({"config", "set", "--pgdata", FDir.File("monitor"),
                "postgresql.listen_addresses", "127.0.0.1"}) ||
      !Append(FDir.File("monitor/postgresql.auto.conf"), kMonitorSettings) ||
      !Launch(FMonitor))
    return false;
  const std::string monitorUri = "postgres://autoctl_node@127.0.0.1:" +
                                 std::to_string(FMonitor.Port) +
                                 "/pg_auto_failover?sslmode=prefer";
  for (size_t i = 0; i < FNodes.size(); ++i) {
    TNode& node = FNodes[i];
    if (!Autoctl({"create", "postgres", "--pgdata", FDir.File(node.Name),
                  "--pgport", std::to_string(node.Port), "--pgctl", pgctl,
                  "--hostname", "127.0.0.1", "--listen", "127.0.0.1", "--auth",
                  "trust", "--no-ssl", "--name", node.Name, "--monitor",
                  monitorUri}) ||
        (i == 0 &&
         !Append(FDir.File(node.Name + "/postgresql.auto.conf"), kNodeSettings)) ||
        !Launch(node))
      return false;
    // The second node copies the first, which must be running alone first.
    if (i == 0 && !WaitForStates({"node_1 single/single"}, 120)) return false;
  }
  return WaitForStates({"node_1 primary/primary", "node_2 secondary/secondary"},
                       180);
}

std::string TPgFailoverCluster::States() const {
  try {
    TPgConnection monitor;
    TPgTimeouts timeouts;
    timeouts.ConnectMs = 2000;
    monitor.Connect("host=127.0.0.1 port=" + std::to_string(FMonitor.Port) +
                        " dbname=pg_auto_failover user=autoctl_node",
                    timeouts);
    std::string states;
    for (const TPgRow& row :
         monitor
             .Exec("select nodename || ' ' || reportedstate || '/' || "
                   "goalstate from pgautofailover.node order by nodeid",
                   {})
             .Rows)
      states += (states.empty() ? "" : ", ") + row[0].value_or("?");
    return states;
  } catch (const EPgError& error) {
    return std::string("(the monitor does not answer: ") + error.what() + ")";
  }
}

bool TPgFailoverCluster::WaitForStates(const std::vector<std::string>& wanted,
                                       int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string states;
  do {
    states = States();
    bool all = true;
    for (const std::string& state : wanted)
      all = all && states.find(state) != std::string::npos;
    if (all) return true;
  } while (std::chrono::steady_clock::now() < deadline && Sleep(250));
  FError = "the monitor reports \"" + states + "\" after " +
           std::to_string(seconds) + " s";
  return false;
}

bool TPgFailoverCluster::WaitUntilPrimary(int node, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string name = FNodes[node].Name + " ";
  do {
    const std::string states = States();
    if (states.find(name + "primary/primary") != std::string::npos ||
        states.find(name + "wait_primary/wait_primary") != std::string::npos)
      return true;
  } while (std::chrono::steady_clock::now() < deadline && Sleep(100));
  return false;
}

bool TPgFailoverCluster::KillNode(int node) {
  TNode& killed = FNodes[node];
  if (!killed.Run || !killed.Run->Running()) return false;
  if (kill(-killed.Run->Pid(), SIGKILL) != 0) return false;
  return killed.Run->WaitForExit(10).has_value();
}

// pg_autoctl stops its PostgreSQL when asked to end; whatever is left after
// a while is killed, the postmaster by the pid in its data folder.
void TPgFailoverCluster::Stop(TNode& node) {
  if (node.Run && node.Run->Running()) {
    node.Run->Signal(SIGTERM);
    if (!node.Run->WaitForExit(20)) {
      kill(-node.Run->Pid(), SIGKILL);
      node.Run->WaitForExit(10);
    }
  }
  // Only a process that is this node's postmaster: the pid in the file may
  // since have gone to another.
  const std::string dataDir = FDir.File(node.Name);
  const int postmaster =
      std::atoi(ReadWholeFile(dataDir + "/postmaster.pid").c_str());
  const std::string commandLine =
      postmaster > 0
          ? ReadWholeFile("/proc/" + std::to_string(postmaster) + "/cmdline")
          : "";
  if (commandLine.find(dataDir) != std::string::npos) {
    kill(postmaster, SIGKILL);
    for (int i = 0; i < 100 && kill(postmaster, 0) == 0; ++i) Sleep(50);
  }
}
