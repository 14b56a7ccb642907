// lockctl: a small PMS client for the door lock interface. It sends one
// request, prints the reply document and tells the outcome by its exit code,
// so scripts and integrators can drive the server without a PMS. And it
// tells whether this machine's server is healthy (status), without a
// request.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/IniFile.h"
#include "base/ProgramInfo.h"
#include "net/ServerExecute.h"
#include "doorclient/DoorReply.h"
#include "doorclient/DoorRequest.h"
#include "doorclient/PmsExchange.h"
#include "lockctl/ServerStatus.h"

namespace {

constexpr int kExitSuccess = 0;     // ResultCode 200
constexpr int kExitFailed = 1;      // a reply with any other ResultCode
constexpr int kExitNoReply = 2;     // usage, connection, time-out, no reply

static_assert(kMaxRequestBytes == 16384, "the usage text names the bound");

const char kUsage[] =
    "usage: lockctl [--host H] [--port P] [--timeout SECONDS] COMMAND\n"
    "       lockctl --help | --version\n"
    "commands:\n"
    "  issue --building B --floor F --room R\n"
    "        --start \"YYYY-MM-DD HH:MM:SS\" --end \"YYYY-MM-DD HH:MM:SS\"\n"
    "        [--copy] [--guest NAME] [--register-id ID]\n"
    "  read\n"
    "  erase\n"
    "  send FILE      send the file's bytes up to its first NUL as the\n"
    "                 request (a NUL is added when it holds none); at most\n"
    "                 16384 bytes, as the server reads no more\n"
    "  status         is this machine's server healthy? Sends no request:\n"
    "                 its port, its log and its metrics page (MetricsAddress)\n"
    "defaults: --host 127.0.0.1 --timeout 30; --port: [SysOption]\n"
    "  DoorlockPortNo of the Option.ini this machine's server reads (the\n"
    "  Config folder that Folders.ini beside lockctl names, else the folder\n"
    "  of lockctl), 8886 when that file or key is missing or unreadable\n"
    "exit status: 0 ResultCode 200, 1 any other reply, 2 no reply or error;\n"
    "  status: 0 healthy, 2 wrong argument, 3 nothing listens on the port,\n"
    "  4 the store is away or writes wait in the spool, 5 the encoder's port\n"
    "  did not open, 6 the log has no start-up summary of the server\n";

struct TUsageError {
  std::string Message;
};

constexpr int kDefaultPort = 8886;

struct TCommandLine {
  std::string Host = "127.0.0.1";
  bool HostGiven = false;
  std::optional<int> Port;  // --port; else the site's DoorlockPortNo
  int TimeoutSeconds = 30;
  std::string Command;
  std::string File;                           // for send
  std::map<std::string, std::string> Values;  // --name value of issue
  bool Copy = false;
};

int ParseNumber(const std::string& option, const std::string& text, int min,
                int max) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < min || value > max)
    throw TUsageError{option + " needs a number from " + std::to_string(min) +
                      " to " + std::to_string(max) + ", not \"" + text +
                      "\""};
  return static_cast<int>(value);
}

bool IsIssueOption(const std::string& name) {
  static const char* const kNames[] = {"--building", "--floor", "--room",
                                       "--start",    "--end",   "--guest",
                                       "--register-id"};
  for (const char* known : kNames)
    if (name == known) return true;
  return false;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw TUsageError{arg + " needs a value"};
      return args[++i];
    };
    if (arg == "--host") {
      cl.Host = value();
      cl.HostGiven = true;
    } else if (arg == "--port") {
      cl.Port = ParseNumber(arg, value(), 1, 65535);
    } else if (arg == "--timeout") {
      cl.TimeoutSeconds = ParseNumber(arg, value(), 1, 86400);
    } else if (arg == "--copy") {
      cl.Copy = true;
    } else if (IsIssueOption(arg)) {
      cl.Values[arg] = value();
    } else if (arg.rfind("--", 0) == 0) {
      throw TUsageError{"unknown option " + arg};
    } else if (cl.Command.empty()) {
      cl.Command = arg;
    } else if (cl.Command == "send" && cl.File.empty()) {
      cl.File = arg;
    } else {
      throw TUsageError{"unexpected argument \"" + arg + "\""};
    }
  }
  if (cl.Command.empty()) throw TUsageError{"no command given"};
  if (cl.Command != "issue" && (cl.Copy || !cl.Values.empty()))
    throw TUsageError{"issue options given to \"" + cl.Command + "\""};
  // It reads this machine's log and socket table.
  if (cl.Command == "status" && cl.HostGiven)
    throw TUsageError{"status tells of this machine's server: no --host"};
  return cl;
}

// The port the door lock server of this machine listens on: lockctl is
// installed beside it and finds Option.ini as it does, so a site that moved
// DoorlockPortNo needs no --port. An unusable value is an error, not 8886:
// the server refuses to start on it, and a guess would reach another server.
bool SitePort(int& port, std::string& error) {
  const std::string file = ConfigDir() + "Option.ini";
  // /etc/lockbridge is the service group's: another user gets the default,
  // told why, rather than a silent guess.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    std::cerr << "lockctl: cannot read " << file << " (" << std::strerror(errno)
              << "); trying port " << kDefaultPort << "\n";
  }
  const std::string text =
      TIniFile(file).ReadString("SysOption", "DoorlockPortNo", "");
  port = kDefaultPort;
  if (text.empty()) return true;
  if (TryParseIniInteger(text, port) && port >= 1 && port <= 65535)
    return true;
  error = "DoorlockPortNo=" + text + " in " + file +
          " is not a port from 1 to 65535; give --port";
  return false;
}

// "YYYY-MM-DD HH:MM:SS" split at its blank into the date and the time of day.
void SplitDateTime(const std::string& option, const std::string& text,
                   std::string& date, std::string& time) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos || blank == 0 || blank + 1 == text.size())
    throw TUsageError{option + " needs \"YYYY-MM-DD HH:MM:SS\", not \"" +
                      text + "\""};
  date = text.substr(0, blank);
  time = text.substr(blank + 1);
}

std::string IssueRequestFrom(const TCommandLine& cl) {
  auto required = [&](const char* name) {
    auto it = cl.Values.find(name);
    if (it == cl.Values.end())
      throw TUsageError{std::string("issue needs ") + name};
    return it->second;
  };
  auto optional = [&](const char* name) {
    auto it = cl.Values.find(name);
    return it == cl.Values.end() ? std::string() : it->second;
  };
  TIssueCardArgs args;
  args.BuildingCode = required("--building");
  args.FloorCode = required("--floor");
  args.RoomCode = required("--room");
  SplitDateTime("--start", required("--start"), args.StartDate,
                args.StartTime);
  SplitDateTime("--end", required("--end"), args.EndDate, args.EndTime);
  args.GuestName = optional("--guest");
  args.RegisterId = optional("--register-id");
  args.IsCopy = cl.Copy;
  return IssueCardRequest(args);
}

// The request bytes with their NUL terminator.
std::string RequestFrom(const TCommandLine& cl) {
  if (cl.Command == "issue") return IssueRequestFrom(cl) + '\0';
  if (cl.Command == "read") return ReadCardRequest() + '\0';
  if (cl.Command == "erase") return EraseCardRequest() + '\0';
  if (cl.Command == "send") {
    if (cl.File.empty()) throw TUsageError{"send needs a FILE"};
    std::ifstream in(cl.File, std::ios::binary);
    if (!in) throw TUsageError{"cannot read " + cl.File};
    // At most what the server reads of a request, and its NUL: a device
    // such as /dev/zero or a runaway file is not read on and on.
    std::string bytes(kMaxRequestBytes + 1, '\0');
    // A directory opens like a file but fails on the first read.
    try {
      in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    } catch (const std::exception&) {
      throw TUsageError{"cannot read " + cl.File};
    }
    if (in.bad()) throw TUsageError{"cannot read " + cl.File};
    bytes.resize(static_cast<size_t>(in.gcount()));
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) return bytes.substr(0, nul + 1);
    if (bytes.size() > kMaxRequestBytes)
      throw TUsageError{cl.File + " holds more than " +
                        std::to_string(kMaxRequestBytes) +
                        " bytes before a NUL, more than a request may be (the "
                        "server would close the connection unanswered)"};
    return bytes + '\0';
  }
  throw TUsageError{"unknown command \"" + cl.Command + "\""};
}

// The server's health, one line per fact; the exit status says which
// problem comes first (see ServerStatus.h).
int Status(int port, int timeoutSeconds) {
  TStatusQuery query;
  query.Port = port;
  query.LogDir = AppFolders().Logs;
  query.MetricsAddress = TIniFile(ConfigDir() + "Option.ini")
                             .ReadString("SysOption", "MetricsAddress", "");
  query.Timeout = std::chrono::seconds(std::min(timeoutSeconds, 30));
  const TServerStatus status = CheckServerStatus(query);
  for (const std::string& line : status.Lines) std::cout << line << "\n";
  std::cout << std::flush;
  return status.ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (const std::optional<int> done =
          AnswerHelpOrVersion(args, "lockctl", kUsage))
    return *done;
  TCommandLine cl;
  std::string request;
  try {
    cl = ParseCommandLine(args);
    if (cl.Command != "status") request = RequestFrom(cl);
  } catch (const TUsageError& e) {
    return ReportUsageError("lockctl", kUsage, e.Message);
  }

  int port = 0;
  std::string error;
  if (cl.Port) {
    port = *cl.Port;
  } else if (!SitePort(port, error)) {
    std::cerr << "lockctl: " << error << "\n";
    return kExitNoReply;
  }
  if (cl.Command == "status") return Status(port, cl.TimeoutSeconds);
  TExchangeResult result =
      ExchangeRequest(cl.Host, port, request,
                      std::chrono::seconds(cl.TimeoutSeconds));
  if (!result.Ok) {
    std::cerr << "lockctl: " << result.Error << "\n";
    return kExitNoReply;
  }
  std::cout << result.Reply << "\n" << std::flush;
  return ParseDoorReply(result.Reply).Succeeded() ? kExitSuccess : kExitFailed;
}
