/*
 * Prepares and inspects the Wine runs of the tests. UseSharedWinePrefix goes first: it exports
 * WINEPREFIX, which servers started later inherit, and builds the prefix under a file lock if it
 * is not there yet. HostSetup then describes a server for one encoder host, and
 * GiveToServiceAccount hands that server's folder to the account it runs as. WineProcesses finds
 * what still runs on a prefix by reading /proc, and the prefix setup uses the same search to wait
 * for wineboot's leftovers.
 */
#include "tests/wine/WineRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char kServiceAccount[] = "nobody";

// The reference points into getpwnam's static storage, so a later passwd lookup may overwrite it:
// use it at once and do not keep it.
const passwd& ServiceAccount() {
  const passwd* user = getpwnam(kServiceAccount);
  if (!user) throw std::runtime_error("no account nobody");
  return *user;
}

void GiveTo(const fs::path& path, const passwd& user) {
  // lchown changes a symbolic link itself, so a link in the tree never passes on ownership of its
  // target.
  if (lchown(path.c_str(), user.pw_uid, user.pw_gid) != 0)
    throw std::runtime_error("cannot chown " + path.string());
}

}  // namespace

std::string UseSharedWinePrefix() {
  const fs::path base = fs::path(LOCKBRIDGE_BUILD_DIR) / "tests" / "wine";
  const fs::path prefix = base / "prefix";
  fs::create_directories(base);
  setenv("WINEPREFIX", (prefix.string() + "/").c_str(), 1);
  // One test makes it; the others wait for it.
  const int lock = open((base / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  // A flock lasts until every copy of its descriptor is closed. O_CLOEXEC keeps it out of the
  // programs started below, where a lingering wineserver could otherwise hold up the other tests.
  if (lock < 0 || flock(lock, LOCK_EX) != 0)
    throw std::runtime_error("cannot lock the shared Wine prefix");
  // Tested only under the lock, so a test that waited finds the finished prefix and skips the
  // work. A folder without system.reg counts as half made and is rebuilt from nothing.
  if (!fs::exists(prefix / "system.reg")) {
    const passwd& user = ServiceAccount();
    fs::remove_all(prefix);
    fs::create_directory(prefix);
    fs::permissions(prefix, fs::perms::owner_all);
    // Wine refuses a prefix that its user does not own, so this must come before wineboot starts.
    GiveTo(prefix, user);
    TTempDir output;
    TChildProcess boot;
    boot.RunAs(user.pw_uid, user.pw_gid);
    boot.Start("/usr/lib/wine/wine64", {"/usr/lib/wine/wine64", "wineboot", "--init"},
               {"DISPLAY", "WAYLAND_DISPLAY"}, output.File("out"), output.File("err"));
    if (boot.WaitForExit(180) != 0)
      ADD_FAILURE() << "wineboot --init failed: " << ReadWholeFile(output.File("err"));
    // Its wineserver writes the registry as it leaves.
    WaitUntil([&] { return NoWineProcessLeft(prefix.string() + "/"); }, 30);
  }
  close(lock);
  return prefix.string() + "/";
}

const char* HostName(TEncoderHost host) {
  switch (host) {
    case TEncoderHost::Linux: return "Linux";
    case TEncoderHost::Windows64: return "Windows64";
    case TEncoderHost::Windows32: return "Windows32";
  }
  return "?";
}

std::string StandInDll(TEncoderHost host) {
  return host == TEncoderHost::Windows32 ? "ICDLL-i686.dll" : "ICDLL.dll";
}

std::string WhyNo32BitCode() {
  // The probe runs once per process, and later calls return the kept answer.
  static const std::string why = [] {
    const char* loader = "/usr/lib/wine/wine";
    if (access(loader, X_OK) != 0) {
      ADD_FAILURE() << loader << " is missing: install wine32:i386 "
                    << "(dpkg --add-architecture i386; scripts/test.sh --strict does)";
      return std::string();
    }
    // glibc's posix_spawn reports the exec's own error.
    char* const argv[] = {const_cast<char*>(loader), const_cast<char*>("--version"),
                          nullptr};
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, loader, &quiet, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&quiet);
    if (failure == 0) {
      // The child is reaped so that no zombie stays; its exit status does not matter, since the
      // exec succeeding is the whole answer.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return std::string();
    }
    // Only ENOEXEC yields a reason to skip; other errors fail the test.
    if (failure == ENOEXEC)
      return std::string("this kernel runs no 32-bit programs (") + loader +
             ": Exec format error; IA-32 emulation is off)";
    ADD_FAILURE() << "cannot run " << loader << ": " << std::strerror(failure);
    return std::string();
  }();
  return why;
}

TServerSetup HostSetup(TEncoderHost host, const std::string& optionLines) {
  TServerSetup setup;
  setup.RunAsUser = kServiceAccount;
  setup.StartSeconds = 60;
  std::string library;
  if (host == TEncoderHost::Windows64)
    setup.MoreFiles = {"lockbridge-encoder-host.exe", StandInDll(host)};
  else if (host == TEncoderHost::Windows32)
    setup.MoreFiles = {"lockbridge-encoder-host-i686.exe", StandInDll(host)};
  // The newline keeps the caller's options on their own lines: Windows32 with "A=1" gives
  // "EncoderLibrary=ICDLL-i686.dll", then "A=1". Linux gets the options alone.
  if (host != TEncoderHost::Linux) library = "EncoderLibrary=" + StandInDll(host) + "\n";
  setup.DoorlockOptionLines = library + optionLines;
  return setup;
}

void GiveToServiceAccount(const TServerUnderTest& server) {
  const passwd& user = ServiceAccount();
  const fs::path dir = server.Dir().Dir();
  // The iterator below yields only what is inside the folder, so the folder itself is handed over
  // here. Files created after this call keep their creator as owner.
  GiveTo(dir, user);
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    GiveTo(entry.path(), user);
}

std::vector<int> WineProcesses(const std::string& prefix) {
  std::string bare = prefix;
  // "/a/prefix/" and "/a/prefix" both become "/a/prefix", and the comparison below accepts either
  // spelling in a process.
  if (!bare.empty() && bare.back() == '/') bare.pop_back();
  std::vector<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The line reads like "12 (name) S ...", and the name may itself hold spaces or parentheses,
    // so the state is sought after the last ")". A process that has already gone gives an empty
    // line and is skipped.
    const std::string::size_type end = line.rfind(')');
    if (end == std::string::npos || line.compare(end + 1, 3, " Z ") == 0) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    // environ holds NUL-separated entries as they stood at exec, so this test's own setenv does
    // not make it match.
    while (std::getline(environ, variable, '\0'))
      if (variable == "WINEPREFIX=" + bare || variable == "WINEPREFIX=" + bare + "/") {
        pids.push_back(std::stoi(name));
        break;
      }
  }
  return pids;
}

bool NoWineProcessLeft(const std::string& prefix) {
  return WaitUntil([&] { return WineProcesses(prefix).empty(); }, 10);
}

void Sim(const TServerUnderTest& server,
                  const std::vector<std::string>& args) {
  const TProgramRun run = server.EncoderSim(args);
  // ASSERT_EQ leaves only this function; the calling test runs on after a failure.
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
}

std::string CardOnEncoder(const TServerUnderTest& server) {
  const TProgramRun show = server.EncoderSim({"show"});
  EXPECT_EQ(show.ExitCode, 0) << show.Err;
  std::string text = show.Out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}
