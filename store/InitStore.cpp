// lockbridge-init-store [--import CLIENT.DB] [CONNECTION-STRING]
// Creates the tables of the shared PostgreSQL store from Client.postgres.sql
// beside this program, in one transaction; running it again changes
// nothing. Without a connection string it takes [Store] ConnectionString
// from Option.ini beside this program, as the server does, so that a
// password kept there (or in a passfile) never shows on a command line.
// With --import it then copies a desk's Client.db into the store (see
// store/ClientDbImport.h), again so that a second run copies nothing twice.
//
// A tool of its own rather than a switch of the server: it needs neither the
// encoder library nor a display, and the server takes no arguments.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/ProgramInfo.h"
#include "store/ClientDbImport.h"
#include "store/PgConnection.h"
#include "store/StoreChoice.h"

namespace {

const char* const kUsage =
    "usage: lockbridge-init-store [--import CLIENT.DB] [CONNECTION-STRING]\n"
    "       lockbridge-init-store --help | --version\n"
    "Creates the tables T_Room and T_IssueCardRecord in the PostgreSQL\n"
    "database that lockbridge shares with other front desks. Without a\n"
    "connection string, it is [Store] ConnectionString of Option.ini beside\n"
    "this program (or in the folder that Folders.ini beside it names).\n"
    "--import CLIENT.DB  then copies the room times and issue records of a\n"
    "                    desk's Client.db into the tables, in one\n"
    "                    transaction; what is there already is not copied\n"
    "                    again, and a room keeps the later of its two times.\n";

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
  std::optional<std::string> importPath;
  std::vector<std::string> connection;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--import") {
      if (i + 1 == args.size())
        return ReportUsageError("lockbridge-init-store", kUsage,
                                "--import needs the path of a Client.db");
      if (importPath)
        return ReportUsageError("lockbridge-init-store", kUsage,
                                "--import given twice");
      importPath = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      // A connection string never starts with "-": such an argument is a
      // mistyped option, not a database to connect to.
      return ReportUsageError("lockbridge-init-store", kUsage,
                              "unknown option " + args[i]);
    } else {
      connection.push_back(args[i]);
    }
  }
  if (connection.size() > 1)
    return ReportUsageError("lockbridge-init-store", kUsage,
                            "more than one connection string");
  const std::string exeDir = ExeDir();
  if (!connection.empty() && PgConnectionStringHoldsPassword(connection[0]))
    std::cerr << "lockbridge-init-store: " << PasswordOnCommandLineWarning()
              << "\n";
  const std::string optionFile = ConfigDir() + "Option.ini";
  const std::string connectionString =
      !connection.empty() ? connection[0] : StoreConnectionString(optionFile);
  if (connectionString.empty())
    return Fail("no connection string: give one, or set [Store] "
                "ConnectionString in " + optionFile,
                2);

  const std::string scriptPath = exeDir + "Client.postgres.sql";
  std::ifstream in(scriptPath, std::ios::binary);
  const std::string script(std::istreambuf_iterator<char>(in), {});
  if (!in || script.empty()) return Fail("cannot read " + scriptPath);

  try {
    // The file is checked before anything is sent to the database: a wrong
    // path writes nothing.
    std::optional<TClientDbImport> import;
    if (importPath) import.emplace(*importPath);
    TPgTimeouts timeouts;
    timeouts.ConnectMs = 10000;  // an administrator at a prompt can wait
    // for a busy table's lock, say; an import compares a file's records
    // with all of the store's in one statement, which for years of a
    // hotel's records takes longer.
    timeouts.StatementMs = import ? 600000 : 60000;
    TPgConnection store;
    store.Connect(connectionString, timeouts);
    store.ExecScript(script);
    std::cout << "Tables ready in " << store.Describe() << "\n";
    if (import)
      std::cout << *importPath << ": "
                << TClientDbImport::Summary(import->CopyInto(store)) << "\n";
    return 0;
  } catch (const EPgError& error) {
    return Fail(error.what() +
                std::string(importPath ? "; nothing was imported" : ""));
  } catch (const EClientDbImportError& error) {
    return Fail(std::string(error.what()) + "; nothing was imported");
  }
}
