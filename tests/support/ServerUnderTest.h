// A copy of the built server in a scratch directory, run headless as a
// child process: the server takes Option.ini, the log, Client.db, the
// encoder library and the simulated encoder's state from its own directory,
// so each test gets a server of its own that shares nothing with others.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/WireClient.h"
#include "tests/support/TempDir.h"

// The door lock server the end-to-end tests run: lockbridge, or the program
// that $LOCKBRIDGE_E2E_SERVER names (CTest runs the suite a second time
// with lockbridged, the same server without the toolkit).
std::string DoorlockServerProgram();

struct TServerSetup {
  // The built program to run, relative to the build folder: the door lock
  // server, or a police or member card build such as
  // "tests/police-test-server".
  std::string Program = DoorlockServerProgram();
  // The [SysOption] key that gets the port in the Option.ini written.
  std::string PortKey = "DoorlockPortNo";
  bool CopyEncoderLibrary = true;
  // The encoder library copied, relative to the build folder.
  std::string EncoderLibrary = "libICDLL.so";
  bool CopyClientDb = false;
  // More built files copied beside the program, relative to the build
  // folder (e.g. the Windows host and DLL).
  std::vector<std::string> MoreFiles;
  // Option.ini is written only when this is set; it gets a free port under
  // PortKey in [SysOption] plus these lines in [DoorlockOption].
  bool WriteOptionIni = true;
  std::string DoorlockOptionLines;  // e.g. "UseNativeDoorlockDb=1\n"
  std::string SysOptionLines;       // e.g. "AllowedPeers=127.0.0.1\n"
  std::string MoreSections;         // e.g. "[Store]\nConnectionString=...\n"
  int Port = 0;  // 0: a free port (or 8886 without Option.ini)
  // As an installed package runs: a Folders.ini beside the program sends
  // Option.ini to etc/, Client.db to var-lib/ and the logs to var-log/ of
  // the scratch directory.
  bool SeparateFolders = false;
  std::vector<std::string> Arguments;  // given to the program after argv[0]
  // The account the server runs as, e.g. "nobody"; empty: the test's own
  // (root). Its folder must then be readable by that account.
  std::string RunAsUser;
  // The folder the server is started in; empty: the test's own.
  std::string WorkingDirectory;
  // How long Start waits for the server to listen (a first start under
  // Wine prepares a prefix first).
  int StartSeconds = 10;
  // The server starts with this limit of open files; 0: the test's own.
  unsigned long OpenFilesSoft = 0, OpenFilesHard = 0;
};

class TServerUnderTest {
 public:
  explicit TServerUnderTest(TServerSetup setup = {});
  ~TServerUnderTest();  // kills a server that still runs

  // Starts the copy; Start() also waits until the process listens on the
  // port and fails the test when it ends first or StartSeconds pass. When the free
  // port it picked was taken meanwhile (ctest -j), it starts the copy again
  // on a new one: Port() tells which.
  bool Start();
  void Launch();  // starts without waiting for the port

  // SIGTERM, then the exit code; after 10 s the process is killed and the
  // test fails.
  int Stop();
  void Signal(int signal) { FProcess.Signal(signal); }
  int Pid() const { return FProcess.Pid(); }
  // Waits up to 10 s for the process to end by itself.
  std::optional<int> WaitForExit();

  TWireReply Send(const std::string& bytes) const {
    return Exchange(FSetup.Port, bytes);
  }
  // Runs build/encoder-sim on this server's encoder.
  TProgramRun EncoderSim(const std::vector<std::string>& args) const;

  int Port() const { return FSetup.Port; }
  const TTempDir& Dir() const { return FDir; }
  std::string Stdout() const { return ReadWholeFile(FDir.File("stdout.txt")); }
  std::string Stderr() const { return ReadWholeFile(FDir.File("stderr.txt")); }
  // The log file named after the day the server was started.
  std::string LogPath() const { return FLogPath; }
  std::string Log() const { return ReadWholeFile(FLogPath); }
  std::string ClientDbPath() const { return FStateDir + "Client.db"; }
  // The folders of Option.ini and of the logs, with their trailing "/".
  std::string ConfigDir() const { return FConfigDir; }
  std::string LogDir() const { return FLogDir; }

 private:
  TServerSetup FSetup;
  TTempDir FDir;
  TChildProcess FProcess;
  std::string FProgramPath;  // the copy in the scratch directory
  std::string FLogPath;
  std::string FConfigDir, FStateDir, FLogDir;
  bool FPortChosenHere = false;  // FreePort's pick, free to change on a clash

  void WriteOptionIni();
};

// Polls condition every 20 ms until it holds or seconds have passed;
// answers whether it held.
bool WaitUntil(const std::function<bool()>& condition, int seconds = 20);

// A built program of this tree, e.g. BuiltProgram("lockctl").
std::string BuiltProgram(const std::string& name);
