// make-client-db SCHEMA.sql DB
// Makes the door lock store from its schema when it is not there yet. An
// existing file is never touched: it holds the hotel's records. The new
// database is built in a temporary file beside DB and only then linked into
// place, so DB is either absent or complete.
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/ProgramInfo.h"

namespace {

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

std::string DirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file of the current user's default mode, empty, with a unique name.
bool MakeTempFile(const std::string& db, std::string& temp, std::string& error) {
  temp = db + ".new-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a file beside " + db + ": " + std::strerror(errno);
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return true;
}

bool BuildDatabase(const std::string& path, const std::string& schema,
                   std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  char* message = nullptr;
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, ("BEGIN;\n" + schema + "\n;COMMIT;").c_str(),
                      nullptr, nullptr, &message);
  if (rc != SQLITE_OK)
    error = message ? message : (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  sqlite3_free(message);
  if (sqlite3_close(db) != SQLITE_OK && error.empty())
    error = "cannot close the new database";
  return error.empty();
}

void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

const char kUsage[] =
    "usage: make-client-db SCHEMA.sql DB\n"
    "       make-client-db --help | --version\n"
    "Makes the door lock store DB from the schema when DB is not there yet;\n"
    "an existing DB is never touched.\n";

int Fail(const std::string& message) {
  std::cerr << "make-client-db: " << message << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (const std::optional<int> done =
          AnswerHelpOrVersion(args, "make-client-db", kUsage))
    return *done;
  for (const std::string& arg : args)
    if (arg.size() > 1 && arg[0] == '-')
      return ReportUsageError("make-client-db", kUsage,
                              "unknown option " + arg);
  if (args.size() != 2)
    return ReportUsageError("make-client-db", kUsage,
                            "needs the schema and the database");
  const std::string schemaPath = args[0], db = args[1];

  struct stat existing;
  if (lstat(db.c_str(), &existing) == 0) return 0;
  if (errno != ENOENT)
    return Fail("cannot look at " + db + ": " + std::strerror(errno));

  std::string schema;
  if (!ReadFile(schemaPath, schema))
    return Fail("cannot read the schema " + schemaPath);

  std::string temp, error;
  if (!MakeTempFile(db, temp, error)) return Fail(error);
  if (!BuildDatabase(temp, schema, error)) {
    unlink(temp.c_str());
    unlink((temp + "-journal").c_str());
    return Fail(schemaPath + ": " + error);
  }
  // link() never replaces: a DB made meanwhile by someone else is kept.
  const int linked = link(temp.c_str(), db.c_str());
  const int linkError = errno;
  unlink(temp.c_str());
  if (linked != 0 && linkError != EEXIST)
    return Fail("cannot create " + db + ": " + std::strerror(linkError));
  SyncDirectory(DirectoryOf(db));
  return 0;
}
