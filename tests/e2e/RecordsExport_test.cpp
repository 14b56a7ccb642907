// lockbridge-records, the headless CSV export, as a program.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "tests/support/ChildProcess.h"
#include "tests/support/ServerUnderTest.h"
#include "tests/support/TempDir.h"

namespace {

// A Client.db as the build makes it, with two records in it.
std::string ClientDbWithRecords(const TTempDir& dir) {
  const std::string path = dir.File("Client.db");
  std::filesystem::copy_file(BuiltProgram("tests/Client.db"), path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "insert into T_IssueCardRecord values('R1','11','18808',1,"
               "'2026-12-01 14:00:00.000','2026-12-01 14:00:00.000',"
               "'2026-12-03 12:00:00.000',0,'王, 五','2026-12-01 14:01:00.000');"
               "insert into T_IssueCardRecord values('R2','12','10101',1,"
               "'2026-12-02 14:00:00.000','2026-12-02 14:00:00.000',"
               "'2026-12-04 12:00:00.000',1,'Ann','2026-12-02 14:01:00.000');",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

const char kBom[] = "\xEF\xBB\xBF";

// What program writes to standard output when that is a terminal (a
// pseudo-terminal here), read for at most 30 s.
std::string OutputOnATerminal(const std::string& program,
                              const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const std::string slavePath = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, STDOUT_FILENO) < 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string output;
  char chunk[4096];
  pollfd ready{master, POLLIN, 0};
  // Reading ends with EIO once the program has closed the terminal.
  while (poll(&ready, 1, 30000) > 0) {
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    output.append(chunk, static_cast<size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return output;
}

}  // namespace

TEST(RecordsExport, WritesFilteredCsvToStdoutOrAFile) {
  TTempDir dir;
  const std::string db = ClientDbWithRecords(dir);
  const std::string program = BuiltProgram("lockbridge-records");

  const TProgramRun all = RunProgram(program, {"--db", db});
  EXPECT_EQ(0, all.ExitCode) << all.Err;
  EXPECT_EQ(0u, all.Out.rfind(kBom, 0));
  EXPECT_LT(all.Out.find("Ann"), all.Out.find("\"王, 五\""));  // newest first

  const TProgramRun room =
      RunProgram(program, {"--db", db, "--room", "8808", "--output", dir.File("out.csv")});
  EXPECT_EQ(0, room.ExitCode) << room.Err;
  EXPECT_EQ("", room.Out);
  const std::string csv = ReadWholeFile(dir.File("out.csv"));
  EXPECT_NE(std::string::npos, csv.find("\"王, 五\""));
  EXPECT_EQ(std::string::npos, csv.find("Ann"));

  const TProgramRun days =
      RunProgram(program, {"--db", db, "--from", "2026-12-02", "--to", "2026-12-02"});
  EXPECT_NE(std::string::npos, days.Out.find("Ann"));
  EXPECT_EQ(std::string::npos, days.Out.find("王"));
}

// A guest name holding a terminal's control sequence (it came from a PMS)
// is shown as text on a terminal; a file or a pipe gets the data as stored.
TEST(RecordsExport, ControlCharactersAreEscapedOnATerminalOnly) {
  TTempDir dir;
  const std::string db = ClientDbWithRecords(dir);
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  sqlite3_exec(handle,
               "update T_IssueCardRecord set GuestName = "
               "char(27) || '[2J' || char(7) || 'Eve' || char(155) "
               "where RegisterId = 'R2'",
               nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  const std::string program = BuiltProgram("lockbridge-records");

  const std::string shown = OutputOnATerminal(program, {"--db", db});
  EXPECT_NE(std::string::npos, shown.find("\\x1b[2J\\x07Eve\\u009b")) << shown;
  EXPECT_EQ(std::string::npos, shown.find('\x1b')) << shown;
  EXPECT_NE(std::string::npos, shown.find("\"王, 五\"")) << shown;

  const std::string stored = "\x1b[2J\aEve\xc2\x9b";
  const TProgramRun piped = RunProgram(program, {"--db", db});
  EXPECT_NE(std::string::npos, piped.Out.find(stored)) << piped.Out;
  ASSERT_EQ(0, RunProgram(program, {"--db", db, "--output", dir.File("out.csv")})
                   .ExitCode);
  EXPECT_NE(std::string::npos, ReadWholeFile(dir.File("out.csv")).find(stored));
}

TEST(RecordsExport, ClearErrorsAndExitCodes) {
  TTempDir dir;
  const std::string program = BuiltProgram("lockbridge-records");
  const TProgramRun missing = RunProgram(program, {"--db", dir.File("none.db")});
  EXPECT_EQ(1, missing.ExitCode);
  EXPECT_NE(std::string::npos, missing.Err.find(dir.File("none.db"))) << missing.Err;
  EXPECT_EQ("", missing.Out);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.db")));

  const TProgramRun badDate = RunProgram(program, {"--from", "2026-13-01"});
  EXPECT_EQ(2, badDate.ExitCode);
  EXPECT_NE(std::string::npos, badDate.Err.find("2026-13-01")) << badDate.Err;

  // A password on the command line is warned of, whatever else happens.
  const struct {
    const char* Store;
    bool Warned;
  } stores[] = {
      {"postgresql://lb:secret@127.0.0.1:1/lockbridge", true},
      {"host=127.0.0.1 port=1 password=secret dbname=lockbridge", true},
      {"postgresql://lb@127.0.0.1:1/lockbridge", false},
      {"host=127.0.0.1 port=1 dbname=lockbridge", false},
  };
  for (const auto& store : stores) {
    const TProgramRun run = RunProgram(program, {"--store", store.Store});
    EXPECT_EQ(1, run.ExitCode) << store.Store;
    EXPECT_EQ(run.Err.find("holds a password") != std::string::npos,
              store.Warned)
        << store.Store << ": " << run.Err;
    EXPECT_EQ(std::string::npos, run.Err.find("secret")) << run.Err;
  }

  const TProgramRun unknown = RunProgram(program, {"--bogus", "x"});
  EXPECT_EQ(2, unknown.ExitCode);
  EXPECT_NE(std::string::npos, unknown.Err.find("usage:"));
}
