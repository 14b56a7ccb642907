#include "tests/support/ServerUnderTest.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/DateTime.h"
#include "base/LogFile.h"

namespace fs = std::filesystem;

std::string DoorlockServerProgram() {
  const char* chosen = std::getenv("LOCKBRIDGE_E2E_SERVER");
  return chosen && *chosen ? chosen : "lockbridge";
}

namespace {

// The inodes of the sockets listening on port, from the kernel's tables.
std::set<std::string> ListeningInodes(int port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when
      // retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits,
          uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >>
          retransmits >> uid >> timeout >> inode;
      const std::string::size_type colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // LISTEN
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        inodes.insert(inode);
    }
  }
  return inodes;
}

// The sockets a process holds, by inode.
std::set<std::string> SocketInodes(const std::string& process) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + process + "/fd", error)) {
    std::error_code unreadable;
    const std::string target = fs::read_symlink(entry.path(), unreadable).string();
    if (target.rfind("socket:[", 0) == 0)
      inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// Whether process pid itself listens on port: another test's server that
// took the port in the meantime accepts too, but is not ours. Nor is a
// socket of this test's own: a child between fork and exec still holds
// them all, a listener on the port the test keeps busy among them.
bool ProcessListensOn(int pid, int port) {
  const std::set<std::string> listening = ListeningInodes(port);
  if (listening.empty()) return false;
  const std::set<std::string> ours = SocketInodes("self");
  for (const std::string& inode : SocketInodes(std::to_string(pid)))
    if (listening.count(inode) && !ours.count(inode)) return true;
  return false;
}

const char kPortTaken[] = "Address and port are already in use";

}  // namespace

std::string BuiltProgram(const std::string& name) {
  return std::string(LOCKBRIDGE_BUILD_DIR) + "/" + name;
}

bool WaitUntil(const std::function<bool()>& condition, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

TServerUnderTest::TServerUnderTest(TServerSetup setup)
    : FSetup(std::move(setup)),
      FProgramPath(FDir.File(fs::path(FSetup.Program).filename().string())),
      FConfigDir(FDir.Dir()), FStateDir(FDir.Dir()), FLogDir(FDir.Dir()) {
  fs::copy_file(BuiltProgram(FSetup.Program), FProgramPath);
  // The server runs the encoder library in the host beside it.
  fs::copy_file(BuiltProgram("lockbridge-encoder-host"),
                FDir.File("lockbridge-encoder-host"));
  if (FSetup.SeparateFolders) {
    FConfigDir = FDir.File("etc") + "/";
    FStateDir = FDir.File("var-lib") + "/";
    FLogDir = FDir.File("var-log") + "/";
    for (const std::string& dir : {FConfigDir, FStateDir, FLogDir})
      fs::create_directories(dir);
    WriteWholeFile(FDir.File("Folders.ini"),
                   "[Folders]\nConfig=" + FConfigDir + "\nState=" + FStateDir +
                       "\nLogs=" + FLogDir + "\n");
  }
  if (FSetup.CopyEncoderLibrary)
    fs::copy_file(BuiltProgram(FSetup.EncoderLibrary), FDir.File("libICDLL.so"));
  if (FSetup.CopyClientDb)
    fs::copy_file(BuiltProgram("tests/Client.db"), ClientDbPath());
  for (const std::string& file : FSetup.MoreFiles)
    fs::copy_file(BuiltProgram(file), FDir.File(fs::path(file).filename().string()));
  FPortChosenHere = FSetup.Port == 0 && FSetup.WriteOptionIni;
  if (FSetup.Port == 0) FSetup.Port = FSetup.WriteOptionIni ? FreePort() : 8886;
  WriteOptionIni();
}

void TServerUnderTest::WriteOptionIni() {
  if (FSetup.WriteOptionIni)
    WriteWholeFile(FConfigDir + "Option.ini",
                   "[SysOption]\n" + FSetup.PortKey + "=" +
                       std::to_string(FSetup.Port) + "\n" +
                       FSetup.SysOptionLines + "[DoorlockOption]\n" +
                       FSetup.DoorlockOptionLines + FSetup.MoreSections);
}

TServerUnderTest::~TServerUnderTest() = default;

void TServerUnderTest::Launch() {
  FLogPath = LogFileNameFor(FLogDir, Now());
  // Headless (no display), and the stand-in library keeps its encoder in
  // encoder-state/ beside this copy.
  if (FSetup.OpenFilesHard != 0)
    FProcess.LimitOpenFiles(FSetup.OpenFilesSoft, FSetup.OpenFilesHard);
  if (!FSetup.RunAsUser.empty()) {
    const passwd* user = getpwnam(FSetup.RunAsUser.c_str());
    if (!user) throw std::runtime_error("no user " + FSetup.RunAsUser);
    FProcess.RunAs(user->pw_uid, user->pw_gid);
  }
  FProcess.RunIn(FSetup.WorkingDirectory);
  std::vector<std::string> args = {FProgramPath};
  args.insert(args.end(), FSetup.Arguments.begin(), FSetup.Arguments.end());
  FProcess.Start(FProgramPath, args,
                 {"DISPLAY", "WAYLAND_DISPLAY", "ICDLL_SIM_DIR"},
                 FDir.File("stdout.txt"), FDir.File("stderr.txt"));
}

// The free port was free when it was picked, but under ctest -j another
// test may bind it before this server does. A server that ends because its
// port was taken is started again on a new one, when the port was ours to
// choose; and only this process listening on the port counts as started.
bool TServerUnderTest::Start() {
  for (int attempt = 1;; ++attempt) {
    Launch();
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(FSetup.StartSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!FProcess.Running()) break;
      if (ProcessListensOn(FProcess.Pid(), FSetup.Port)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (FProcess.Running()) {
      ADD_FAILURE() << "the server did not listen on " << FSetup.Port
                    << " within " << FSetup.StartSeconds << " s";
      return false;
    }
    FProcess.WaitForExit(10);
    if (!FPortChosenHere || attempt == 5 ||
        Stderr().find(kPortTaken) == std::string::npos) {
      ADD_FAILURE() << "the server ended at start-up; stderr:\n" << Stderr();
      return false;
    }
    // The failed start's log lines are not the test's business.
    std::error_code ignored;
    fs::remove(FLogPath, ignored);
    FSetup.Port = FreePort();
    WriteOptionIni();
  }
}

int TServerUnderTest::Stop() {
  FProcess.Signal(SIGTERM);
  std::optional<int> code = FProcess.WaitForExit(10);
  if (!code) {
    ADD_FAILURE() << "the server did not stop within 10 s of SIGTERM";
    FProcess.Signal(SIGKILL);
    code = FProcess.WaitForExit(10);
  }
  return code.value_or(-1);
}

std::optional<int> TServerUnderTest::WaitForExit() {
  return FProcess.WaitForExit(10);
}

TProgramRun TServerUnderTest::EncoderSim(
    const std::vector<std::string>& args) const {
  std::vector<std::string> all{"--dir", FStateDir + "encoder-state"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(BuiltProgram("encoder-sim"), all);
}
