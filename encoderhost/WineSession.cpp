#include "encoderhost/WineSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "base/LogFile.h"
#include "net/SocketIo.h"

namespace {

const char* const kLoader64 = "/usr/lib/wine/wine64";
const char* const kLoader32 = "/usr/lib/wine/wine";
const char* const kWineserver = "/usr/lib/wine/wineserver";
const char* const kLogPrefix = "encoder host: ";
using TClock = std::chrono::steady_clock;

constexpr int kWineserverReadySeconds = 2;
// What Wine's output (a version line) is read up to.
constexpr std::size_t kMaxOutputBytes = 4096;

// Whether the process whose descriptor folder this is holds a socket: a
// wineserver does once it listens.
bool HoldsSocket(const std::string& fdFolder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fdFolder, error)) {
    std::error_code unreadable;
    const std::string target =
        std::filesystem::read_symlink(entry.path(), unreadable).string();
    if (target.rfind("socket:", 0) == 0) return true;
  }
  return false;
}

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Waits for pid within seconds; its wait status, or nothing (still running).
std::optional<int> WaitFor(pid_t pid, double seconds) {
  const auto deadline = TClock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;  // not ours any more
    if (TClock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Said on standard error (the journal) and in the log, as the start-up
// report is: the first start with a Windows library takes a while.
void Announce(const std::string& line) {
  std::cerr << program_invocation_short_name << ": " << line << std::endl;
  WriteLog(line);
}

bool ValidPortName(const std::string& name) {
  if (name.size() < 4 || name.size() > 5 || name.compare(0, 3, "COM") != 0 ||
      name[3] < '1' || name[3] > '9')
    return false;
  return name.size() == 4 || (name[4] >= '0' && name[4] <= '9');
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TWineSession::TWineSession(TWineSettings settings)
    : FSettings(std::move(settings)) {}

TWineSession::~TWineSession() { Stop(); }

std::vector<std::string> TWineSession::WineEnvironment() const {
  std::vector<std::string> env = {"WINEPREFIX=" + FSettings.Prefix};
  // Quiet, and no offer to install Mono or Gecko (nor a download) when a
  // prefix is made; an operator's own settings win.
  if (!std::getenv("WINEDEBUG")) env.push_back("WINEDEBUG=-all");
  if (!std::getenv("WINEDLLOVERRIDES"))
    env.push_back("WINEDLLOVERRIDES=mscoree=;mshtml=");
  return env;
}

int TWineSession::RunHelper(const std::vector<std::string>& command,
                            int seconds, std::string* output) {
  THostCommand run;
  run.Program = command[0];
  run.Arguments.assign(command.begin() + 1, command.end());
  run.Environment = WineEnvironment();
  run.QuietStderr = true;
  int pair[2] = {-1, -1};
  if (output) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    run.ChannelAt = THostCommand::TChannelAt::StandardIo;
  } else {
    run.ChannelAt = THostCommand::TChannelAt::None;
  }
  pid_t pid = -1;
  const int failure = FLauncher.Spawn(run, pair[1], pid);
  if (pair[1] >= 0) close(pair[1]);
  if (failure != 0) {
    if (pair[0] >= 0) close(pair[0]);
    return -1;
  }
  const auto deadline = TClock::now() + std::chrono::seconds(seconds);
  if (output) {
    // Output is small (a version line); read it to its end or the deadline.
    ReadUntil(pair[0], *output, kUntilClosed, kMaxOutputBytes, deadline);
    close(pair[0]);
  }
  const double left =
      std::chrono::duration<double>(deadline - TClock::now()).count();
  const std::optional<int> status = WaitFor(pid, left > 0 ? left : 0);
  if (!status) {
    KillAndReap(pid);
    return -1;
  }
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool TWineSession::Start(std::string& error) {
  const std::string& dll = FSettings.Library;
  if (geteuid() == 0) {
    error = "EncoderLibrary " + dll +
            " is a Windows library, which runs under Wine, and lockbridge "
            "never runs Wine as root: run lockbridge as its service account "
            "(the lockbridge service does)";
    return false;
  }
  FMachine = ReadPeMachine(dll, error);
  if (FMachine == TPeMachine::Unknown) return false;
  const bool wide = FMachine == TPeMachine::X8664;
  FLoader = wide ? kLoader64 : kLoader32;
  FHostExe = FSettings.ProgramDir +
             (wide ? "lockbridge-encoder-host.exe" : "lockbridge-encoder-host-i686.exe");
  if (!Executable(FLoader)) {
    error = wide ? "the Windows library " + dll + " needs Wine: " + FLoader +
                       " is missing (install the package wine64)"
                 : "the Windows library " + dll +
                       " is 32-bit and needs Wine's 32-bit loader " + FLoader +
                       ", which is missing (dpkg --add-architecture i386, then "
                       "install wine32:i386; the kernel must run 32-bit programs)";
    return false;
  }
  if (access(FHostExe.c_str(), R_OK) != 0) {
    error = "the Windows encoder host " + FHostExe + " is missing (" +
            std::strerror(errno) + "; it comes with the package lockbridge-wine)";
    return false;
  }
  std::string version;
  if (RunHelper({FLoader, "--version"}, FSettings.StepSeconds, &version) != 0) {
    error = FLoader + " --version did not answer within " +
            std::to_string(FSettings.StepSeconds) + " s" +
            (wide ? "" : " (does the kernel run 32-bit programs?)");
    return false;
  }
  FVersion = version.substr(0, version.find('\n'));

  bool isNew = false;
  if (!CheckPrefix(isNew, error) || !StartWineserver(error)) return false;
  if (isNew) {
    Announce(kLogPrefix + std::string("preparing a new Wine prefix in ") +
             FSettings.Prefix + " for " + dll +
             " (first start with a Windows library: this takes up to " +
             std::to_string(FSettings.PrepareSeconds) + " s)");
    const auto began = TClock::now();
    if (RunHelper({FLoader, "wineboot", "--init"}, FSettings.PrepareSeconds,
                  nullptr) < 0) {
      error = "Wine could not prepare the prefix " + FSettings.Prefix +
              " within " + std::to_string(FSettings.PrepareSeconds) + " s";
      return false;
    }
    const double took = std::chrono::duration<double>(TClock::now() - began).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", took);
    Announce(kLogPrefix + std::string("the Wine prefix is ready after ") +
             seconds + " s");
  }
  if (!MapPort(error)) return false;
  FStarted = true;
  return true;
}

bool TWineSession::CheckPrefix(bool& isNew, std::string& error) {
  std::string dir = FSettings.Prefix;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0700) != 0 ||
        lstat(dir.c_str(), &info) != 0) {
      error = "cannot make the Wine prefix " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISDIR(info.st_mode)) {
    error = "the Wine prefix " + dir + " is not a folder (a link is not followed)";
    return false;
  }
  if (info.st_uid != geteuid()) {
    error = "the Wine prefix " + dir + " belongs to another account (uid " +
            std::to_string(info.st_uid) + "); Wine runs in a prefix of " +
            "lockbridge's own account (uid " + std::to_string(geteuid()) + ")";
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    error = "the Wine prefix " + dir + " is writable by others; make it 0700";
    return false;
  }
  struct stat registry {};
  isNew = lstat((dir + "/system.reg").c_str(), &registry) != 0;
  return true;
}

bool TWineSession::StartWineserver(std::string& error) {
  THostCommand server;
  server.Program = kWineserver;
  // In the foreground, as our child, staying when no program runs.
  server.Arguments = {"--foreground", "--persistent"};
  server.Environment = WineEnvironment();
  server.ChannelAt = THostCommand::TChannelAt::None;
  server.QuietStderr = true;
  server.ParentDeathSignal = SIGINT;
  const int failure = FLauncher.Spawn(server, -1, FWineserver);
  if (failure != 0) {
    FWineserver = -1;
    error = std::string("cannot start ") + kWineserver + ": " + std::strerror(failure);
    return false;
  }
  // Wine's programs find it by its socket; one started before it listens
  // starts a wineserver of its own, which finds this one's lock and ends,
  // so the wait is short and its end no error.
  const std::string fds = "/proc/" + std::to_string(FWineserver) + "/fd";
  const auto deadline = TClock::now() + std::chrono::seconds(kWineserverReadySeconds);
  while (!HoldsSocket(fds) && TClock::now() < deadline) {
    if (WaitFor(FWineserver, 0)) {
      // Another one runs for this prefix (a lockbridge before us, ended
      // without its stop): it serves as well, and leaves on its own.
      FWineserver = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool TWineSession::MapPort(std::string& error) {
  if (FSettings.SerialDevice.empty()) return true;
  const std::string& port = FSettings.PortName;
  const std::string& device = FSettings.SerialDevice;
  if (!ValidPortName(port)) {
    error = "PortName " + port + " cannot be mapped to SerialDevice " + device +
            ": a Windows port name is COM1 to COM99";
    return false;
  }
  if (device.empty() || device[0] != '/') {
    error = "SerialDevice " + device + " is not an absolute path";
    return false;
  }
  // In the registry, for every later start of Wine's services ...
  if (RunHelper({FLoader, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port,
                 "/d", device, "/f"},
                FSettings.StepSeconds, nullptr) != 0) {
    error = "cannot write " + port + "=" + device + " into the Wine prefix's " +
            "port map (HKLM\\Software\\Wine\\Ports) within " +
            std::to_string(FSettings.StepSeconds) + " s";
    return false;
  }
  // ... and as the link that Wine's services made from it at their start,
  // which for this start came before the value was there: made under a
  // new name, then renamed over the old link.
  const std::string links = FSettings.Prefix + "dosdevices";
  const int dir = open(links.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const std::string name = Lowered(port);
  const std::string temporary = name + ".lockbridge-new";
  bool linked = dir >= 0;
  if (linked) {
    unlinkat(dir, temporary.c_str(), 0);
    linked = symlinkat(device.c_str(), dir, temporary.c_str()) == 0 &&
             renameat(dir, temporary.c_str(), dir, name.c_str()) == 0;
  }
  const int failure = errno;
  if (dir >= 0) close(dir);
  if (!linked) {
    error = "cannot link " + links + "/" + name + " to " + device + ": " +
            std::strerror(failure);
    return false;
  }
  return true;
}

THostCommand TWineSession::HostCommand() const {
  THostCommand command;
  command.Program = FLoader;
  command.Arguments = {FHostExe, "--library", FSettings.Library};
  command.Environment = WineEnvironment();
  command.ChannelAt = THostCommand::TChannelAt::StandardIo;
  return command;
}

std::string TWineSession::Description() const {
  std::string text = FHostExe + " (" + PeMachineName(FMachine) + ") under " +
                     (FVersion.empty() ? "Wine" : FVersion) + " (" + FLoader +
                     "), prefix " + FSettings.Prefix;
  if (!FSettings.SerialDevice.empty())
    text += ", " + FSettings.PortName + " is " + FSettings.SerialDevice;
  return text;
}

void TWineSession::Stop() {
  if (!FStarted && FWineserver < 0) return;
  FStarted = false;
  // Ends every Wine process of the prefix, ours and Wine's services.
  RunHelper({kWineserver, "-k"}, FSettings.StepSeconds, nullptr);
  if (FWineserver > 0) {
    if (!WaitFor(FWineserver, 5)) KillAndReap(FWineserver);
    FWineserver = -1;
  }
}
