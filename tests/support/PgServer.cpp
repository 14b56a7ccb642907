/*
 * Drives initdb and pg_ctl to give a test its own PostgreSQL server. Start() first prepares a data
 * folder from a shared template, making that template if there is none, and then launches the
 * server; Stop() and the destructor shut it down. The server programs go through Run(), which
 * switches to the unprivileged account and records a failure in FError. FRunning tells the other
 * methods whether a server is up.
 */
#include "tests/support/PgServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FreePort.h"

namespace fs = std::filesystem;

std::string PgServerBinDir() {
  int newest = -1;
  std::error_code ignored;
  // A missing folder only sets the error code and leaves the loop empty, so the result is an empty
  // string.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names count, which keeps std::stoi from throwing on a name such as "common".
    // Comparing numbers puts 15 above 9, where comparing text would not.
    if (fs::exists(entry.path() / "bin" / "initdb") &&
        name.find_first_not_of("0123456789") == std::string::npos)
      newest = std::max(newest, std::stoi(name));
  }
  return newest < 0 ? std::string()
                    : "/usr/lib/postgresql/" + std::to_string(newest) + "/bin";
}

const passwd* PgServerUser() {
  const passwd* user = getpwnam("postgres");
  return user ? user : getpwnam("nobody");
}

bool GiveToPgServerUser(const std::string& path) {
  const passwd* user = PgServerUser();
  return user && chown(path.c_str(), user->pw_uid, user->pw_gid) == 0;
}

TPgServer::TPgServer() : FPort(FreePort()) {}

TPgServer::~TPgServer() {
  // Immediate mode skips the shutdown checkpoint, since the data is about to go: FDir is destroyed
  // after this body and so still exists while pg_ctl runs.
  if (FRunning)
    Run(PgServerBinDir() + "/pg_ctl",
        {"stop", "-D", FDir.File("data"), "-m", "immediate", "-w"});
}

std::string TPgServer::SchemaScript() {
  return ReadWholeFile(LOCKBRIDGE_SOURCE_DIR "/store/Client.postgres.sql");
}

std::string TPgServer::ConnectionString() const {
  return "host=127.0.0.1 port=" + std::to_string(FPort) +
         " dbname=postgres user=lockbridge";
}

std::string TPgServer::SocketConnectionString() const {
  return "host=" + SocketDir() + " port=" + std::to_string(FPort) +
         " dbname=postgres user=lockbridge";
}

bool TPgServer::Run(const std::string& program,
                    const std::vector<std::string>& args) {
  const passwd* user = PgServerUser();
  if (!user) {
    FError = "no unprivileged user to run PostgreSQL as";
    return false;
  }
  // The "--" ends runuser's own options, so that those in args, such as -D, reach the program.
  std::vector<std::string> all{"-u", user->pw_name, "--", program};
  all.insert(all.end(), args.begin(), args.end());
  const TProgramRun run = RunProgram("/usr/sbin/runuser", all, 60);
  if (run.ExitCode == 0) return true;
  FError = program + " failed (" + std::to_string(run.ExitCode) + "): " +
           run.Out + run.Err;
  return false;
}

bool TPgServer::Start() {
  const std::string bin = PgServerBinDir();
  if (bin.empty()) {
    FError = "no PostgreSQL server under /usr/lib/postgresql";
    return false;
  }
  if (!FPrepared) {
    // One template per build and server version, made under a file lock
    // because test programs run in parallel.
    const std::string version = fs::path(bin).parent_path().filename().string();
    const std::string templateDir =
        std::string(LOCKBRIDGE_BUILD_DIR) + "/tests/pg-template-" + version;
    const int lock = open((templateDir + ".lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
      FError = "cannot lock " + templateDir + ".lock";
      if (lock >= 0) close(lock);
      return false;
    }
    bool ok = true;
    if (!fs::exists(templateDir + "/PG_VERSION")) {
      // initdb works in a scratch folder the server user can reach; root
      // then copies the result next to the build.
      TTempDir scratch;
      ok = GiveToPgServerUser(scratch.Dir()) &&
           Run(bin + "/initdb", {"--no-sync", "-A", "trust", "-U", "lockbridge",
                                 "-E", "UTF8", "--locale=C", "-D",
                                 scratch.File("data")}) &&
           RunProgram("/bin/cp", {"-a", scratch.File("data"),
                                  templateDir + ".new"})
                   .ExitCode == 0;
      // The copy gets its final name only once it is complete, so another test program never takes
      // a half-copied folder for the template.
      std::error_code ignored;
      if (ok) fs::rename(templateDir + ".new", templateDir, ignored);
      fs::remove_all(templateDir + ".new", ignored);
      if (!ok && FError.empty()) FError = "cannot make " + templateDir;
    }
    flock(lock, LOCK_UN);
    close(lock);
    if (!ok) return false;
    // The server puts its socket and log in the scratch folder, so its account must own that. cp
    // -a keeps the owner initdb gave the files, which PostgreSQL insists on for its data folder.
    if (!GiveToPgServerUser(FDir.Dir()) ||
        RunProgram("/bin/cp", {"-a", templateDir, FDir.File("data")})
                .ExitCode != 0) {
      FError = "cannot copy " + templateDir;
      return false;
    }
    // Set only after the copy succeeded: a failed preparation is tried again by the next Start(),
    // while a restart keeps its data.
    FPrepared = true;
  }
  // Durability is not what these tests are about: no fsync keeps them fast.
  const std::string options = "-p " + std::to_string(FPort) + " -k " +
                              FDir.Dir() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off"
                              " -c full_page_writes=off -c max_connections=40";
  FRunning = Run(bin + "/pg_ctl", {"start", "-D", FDir.File("data"), "-l",
                                   FDir.File("server.log"), "-o", options,
                                   "-w", "-t", "30"});
  return FRunning;
}

int TPgServer::ServerPid() const {
  const std::string pidFile = ReadWholeFile(FDir.File("data/postmaster.pid"));
  return FRunning && !pidFile.empty() ? std::atoi(pidFile.c_str()) : 0;
}

bool TPgServer::Stop() {
  if (!FRunning) return true;
  // Fast mode ends open sessions and shuts down in order, so the next Start() needs no crash
  // recovery. On failure FRunning stays true, and the destructor tries again.
  FRunning = !Run(PgServerBinDir() + "/pg_ctl",
                  {"stop", "-D", FDir.File("data"), "-m", "fast", "-w",
                   "-t", "30"});
  return !FRunning;
}
