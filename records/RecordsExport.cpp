// lockbridge-records: the issue records as CSV, for a server without a
// screen (the same rows and columns as the window's 导出CSV), from the store
// the server uses: Client.db, or the shared PostgreSQL database.
// A program of its own rather than a lockctl command: lockctl is the PMS's
// side of the wire, runs anywhere and links no database, while this reads
// the store directly and needs no running server.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/ProgramInfo.h"
#include "records/IssueRecordCsv.h"
#include "records/PmsRoomReader.h"
#include "store/PgConnection.h"
#include "store/PgIssueRecordReader.h"
#include "store/SqliteIssueRecordReader.h"
#include "store/StoreChoice.h"

namespace {

const char kUsage[] =
    "usage: lockbridge-records [--db PATH | --store CONNINFO] [--room TEXT]\n"
    "                          [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
    "                          [--output FILE]\n"
    "       lockbridge-records --help | --version\n"
    "Writes the issue records, newest first, as CSV (UTF-8 with BOM).\n"
    "Without --db or --store: the store that Option.ini names ([Store]\n"
    "ConnectionString), else Client.db: both beside this program, or in the\n"
    "folders that Folders.ini beside it names.\n"
    "  --db      Client.db to read\n"
    "  --store   PostgreSQL connection string of the shared store (keep a\n"
    "            password in a passfile or PGPASSFILE, not here)\n"
    "  --room    only rooms whose key contains TEXT; at a FIAS site ([Fias]\n"
    "            in Option.ini) a room number of the PMS finds that room\n"
    "            as well\n"
    "  --from    only cards issued on or after that day\n"
    "  --to      only cards issued on or before that day\n"
    "  --output  file to write (default: standard output; on a terminal,\n"
    "            control characters in the records show as \\x1b)\n"
    "At a FIAS site each room key is shown with the PMS's number beside it.\n"
    "exit status: 0 written, 1 the records could not be read or written,\n"
    "2 wrong arguments\n";

struct TUsageError {
  std::string Message;
};

struct TArguments {
  // Given even when empty: an empty --db "$VAR" is an error, not the default.
  std::optional<std::string> DbPath;
  std::optional<std::string> Store;
  std::string Output;
  TIssueRecordFilter Filter;
};

TArguments Parse(const std::vector<std::string>& args) {
  TArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) throw TUsageError{name + " needs a value"};
    const std::string& value = args[++i];
    if (name == "--db") parsed.DbPath = value;
    else if (name == "--store") parsed.Store = value;
    else if (name == "--room") parsed.Filter.Room = value;
    else if (name == "--from") parsed.Filter.FromDate = value;
    else if (name == "--to") parsed.Filter.ToDate = value;
    else if (name == "--output") parsed.Output = value;
    else throw TUsageError{"unknown argument " + name};
  }
  if (parsed.DbPath && parsed.Store)
    throw TUsageError{"--db and --store name two stores; give one"};
  return parsed;
}

std::unique_ptr<TIssueRecordReader> OpenStoreReader(const TArguments& args) {
  if (args.DbPath)
    return std::make_unique<TSqliteIssueRecordReader>(*args.DbPath);
  if (args.Store) {
    if (args.Store->empty()) throw EIssueRecordError("--store 的连接串为空");
    if (PgConnectionStringHoldsPassword(*args.Store))
      std::cerr << "lockbridge-records: " << PasswordOnCommandLineWarning()
                << "\n";
    return std::make_unique<TPgIssueRecordReader>(*args.Store);
  }
  return OpenIssueRecordReader(AppFolders());
}

std::unique_ptr<TIssueRecordReader> OpenReader(const TArguments& args) {
  return WithPmsRoomNumbers(OpenStoreReader(args), AppFolders());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> given = ProgramArguments(argc, argv);
  if (const std::optional<int> done =
          AnswerHelpOrVersion(given, "lockbridge-records", kUsage))
    return *done;
  TArguments args;
  try {
    args = Parse(given);
    args.Filter = NormalisedFilter(args.Filter);
  } catch (const TUsageError& wrong) {
    return ReportUsageError("lockbridge-records", kUsage, wrong.Message);
  } catch (const EIssueRecordError& wrong) {
    std::cerr << "lockbridge-records: " << wrong.what() << "\n";
    return 2;
  }

  try {
    const std::unique_ptr<TIssueRecordReader> opened = OpenReader(args);
    TIssueRecordReader& reader = *opened;
    if (args.Output.empty()) {
      // As ls does: a terminal shows stored control characters as text.
      WriteIssueRecordsCsv(reader, args.Filter, std::cout,
                           isatty(STDOUT_FILENO) ? TCsvControls::Escaped
                                                 : TCsvControls::Kept);
      std::cout.flush();
      if (!std::cout) throw EIssueRecordError("无法写入标准输出");
    } else {
      WriteIssueRecordsCsvFile(reader, args.Filter, args.Output);
    }
    return 0;
  } catch (const EIssueRecordError& failure) {
    std::cerr << "lockbridge-records: " << failure.what() << "\n";
    return 1;
  }
}
