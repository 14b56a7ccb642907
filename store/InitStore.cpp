// lockbridge-init-store [CONNECTION-STRING]
// Creates the tables of the shared PostgreSQL store from Client.postgres.sql
// beside this program, in one transaction; running it again changes
// nothing. Without an argument it takes [Store] ConnectionString from
// Option.ini beside this program, as the server does, so that a password
// kept there (or in a passfile) never shows on a command line.
//
// A tool of its own rather than a switch of the server: it needs neither the
// encoder library nor a display, and the server takes no arguments.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "core/ProgramInfo.h"
#include "store/PgConnection.h"
#include "store/StoreChoice.h"

namespace {

const char* const kUsage =
    "usage: lockbridge-init-store [CONNECTION-STRING]\n"
    "       lockbridge-init-store --help | --version\n"
    "Creates the tables T_Room and T_IssueCardRecord in the PostgreSQL\n"
    "database that lockbridge shares with other front desks. Without an\n"
    "argument, the connection string is [Store] ConnectionString of\n"
    "Option.ini beside this program (or in the folder that Folders.ini\n"
    "beside it names).\n";

int Fail(const std::string& message, int code = 1) {
  std::cerr << "lockbridge-init-store: " << message << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (const std::optional<int> done =
          AnswerHelpOrVersion(args, "lockbridge-init-store", kUsage))
    return *done;
  // A connection string never starts with "-": such an argument is a
  // mistyped option, not a database to connect to.
  for (const std::string& arg : args)
    if (!arg.empty() && arg[0] == '-')
      return ReportUsageError("lockbridge-init-store", kUsage,
                              "unknown option " + arg);
  if (args.size() > 1)
    return ReportUsageError("lockbridge-init-store", kUsage,
                            "more than one connection string");
  const std::string exeDir = ExeDir();
  if (!args.empty() && PgConnectionStringHoldsPassword(args[0]))
    std::cerr << "lockbridge-init-store: " << PasswordOnCommandLineWarning()
              << "\n";
  const std::string optionFile = ConfigDir() + "Option.ini";
  const std::string connectionString =
      !args.empty() ? args[0] : StoreConnectionString(optionFile);
  if (connectionString.empty())
    return Fail("no connection string: give one, or set [Store] "
                "ConnectionString in " + optionFile,
                2);

  const std::string scriptPath = exeDir + "Client.postgres.sql";
  std::ifstream in(scriptPath, std::ios::binary);
  const std::string script(std::istreambuf_iterator<char>(in), {});
  if (!in || script.empty()) return Fail("cannot read " + scriptPath);

  try {
    TPgTimeouts timeouts;
    timeouts.ConnectMs = 10000;    // an administrator at a prompt can wait
    timeouts.StatementMs = 60000;  // for a busy table's lock, say
    TPgConnection connection;
    connection.Connect(connectionString, timeouts);
    connection.ExecScript(script);
    std::cout << "Tables ready in " << connection.Describe() << "\n";
    return 0;
  } catch (const EPgError& error) {
    return Fail(error.what());
  }
}
