// One connection to a PostgreSQL server through libpq, with a deadline on
// everything that waits for the network: a dead or stuck server costs a
// caller a few seconds at most, never a hang. Values only ever travel as
// bound parameters. Error texts never contain the connection string, which
// may hold a password.
//
// Threads: not thread-safe; the owner serialises its calls. The object owns
// its libpq connection and closes it when freed.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

struct TPgTimeouts {
  int ConnectMs = 3000;
  // Longest a statement may run or wait for a lock on the server; the
  // client gives up a second later, in case the server itself is gone.
  int StatementMs = 3000;
};

// A failed connect or statement, as one line fit for the log, with the
// server's SQLSTATE when the server reported it ("57014": cancelled, as by
// the statement time-out).
class EPgError : public std::runtime_error {
 public:
  explicit EPgError(const std::string& message, std::string sqlState = "")
      : std::runtime_error(message), SqlState(std::move(sqlState)) {}
  std::string SqlState;

  // The server turned the statement down for its own state, not for what
  // the statement holds: it takes no writes (a standby, or a primary being
  // demoted), is shutting down or starting up, is out of space or memory,
  // or the statement met another in a deadlock. The same statement may
  // succeed later, or on the server that is the primary by then.
  bool ServerNotReady() const;
};

using TPgValue = std::optional<std::string>;  // nullopt is NULL
using TPgRow = std::vector<TPgValue>;
// Keywords that override a connection string's own, as (keyword, value).
using THostOverrides = std::vector<std::pair<std::string, std::string>>;

struct TPgResult {
  std::vector<TPgRow> Rows;
  long long Affected = 0;  // rows changed by an insert, update or delete
};

class TPgConnection {
 public:
  TPgConnection() = default;
  ~TPgConnection();
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // Connects (closing any earlier connection). Whatever the connection
  // string says, the time-outs and keepalives above apply and the client
  // encoding is UTF-8, the server's own text. A string naming several hosts
  // (host=a,b port=1,2 or postgresql://a:1,b:2/...) has them tried in turn,
  // each with the whole connect time-out, until one takes the connection
  // with what target_session_attrs asks (read-write: the primary). Throws
  // EPgError, naming every host that failed.
  void Connect(const std::string& connectionString,
               const TPgTimeouts& timeouts = {});
  bool Connected() const { return FConn != nullptr; }
  void Close();

  // Notices a connection that the server has closed while it sat idle (a
  // restart, an administrator's kill) without sending anything, and closes
  // it. True when the connection is still there.
  bool StillThere();

  // One statement with text parameters ($1, $2, ...; casts in the statement
  // give their types); every value comes back as text. Throws EPgError; a
  // connection found broken is closed, so Connected() tells whether it was
  // the statement or the connection that failed.
  TPgResult Exec(const std::string& sql, const std::vector<TPgValue>& params);
  // Several statements without parameters, run as one transaction.
  void ExecScript(const std::string& script);

  // "database D on H:P as U", for log lines; never the password.
  std::string Describe() const;

 private:
  // One try of the connection string, with these keywords overriding it;
  // the reason it failed, or empty when connected.
  std::string ConnectOnce(const std::string& connectionString,
                          const THostOverrides& overrides);
  TPgResult Finish(const char* what);
  void WaitFor(bool write, int64_t deadlineMs);

  static void OnNotice(void* self, const pg_result* notice);

  pg_conn* FConn = nullptr;
  TPgTimeouts FTimeouts;
  bool FClosedByServer = false;  // the server said goodbye while we were idle
};

// False (with a reason that quotes nothing of it) when libpq cannot read
// the connection string.
bool CheckPgConnectionString(const std::string& connectionString,
                             std::string& reason);

// True when the connection string carries a password (password=... or the
// user:password@ of a URI). A password given on a command line is seen by
// every local user in the process list: programs that take one there warn.
bool PgConnectionStringHoldsPassword(const std::string& connectionString);

// The warning those programs print for it.
std::string PasswordOnCommandLineWarning();
