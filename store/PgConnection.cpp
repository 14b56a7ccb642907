#include "store/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// libpq's texts run over several lines (a hint after the message); the log
// takes one line per entry.
std::string OneLine(const char* text) {
  std::string line;
  bool blank = false;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n' || *c == '\r' || *c == '\t' || *c == ' ') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += *c;
  }
  return line;
}

std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000) + " s"; }

std::vector<std::string> SplitAtCommas(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = list.find(',', start)) != std::string::npos;
       start = comma + 1)
    parts.push_back(list.substr(start, comma - start));
  parts.push_back(list.substr(start));
  return parts;
}

// Waits until the socket can be read (or written), at most until the
// deadline. False when the time ran out.
bool WaitForSocket(PGconn* conn, bool write, int64_t deadlineMs) {
  for (;;) {
    const int64_t left = deadlineMs - NowMs();
    if (left <= 0) return false;
    pollfd fd{PQsocket(conn), static_cast<short>(POLLIN | (write ? POLLOUT : 0)),
              0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let libpq report it
  }
}

// The hosts of a connection string that names several, each as the
// keywords that make the string name that one alone; empty for a string
// naming one host or none, and for lists that do not pair up (libpq then
// says what is wrong with them).
std::vector<THostOverrides> HostsOf(const std::string& connectionString) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
  PQfreemem(error);
  if (!options) return {};
  std::vector<std::string> hosts, addresses, ports;
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    if (!option->val || !*option->val) continue;
    const std::string keyword = option->keyword;
    if (keyword == "host") hosts = SplitAtCommas(option->val);
    if (keyword == "hostaddr") addresses = SplitAtCommas(option->val);
    if (keyword == "port") ports = SplitAtCommas(option->val);
  }
  PQconninfoFree(options);
  const size_t count = std::max(hosts.size(), addresses.size());
  if (count <= 1 || (!hosts.empty() && hosts.size() != count) ||
      (!addresses.empty() && addresses.size() != count) ||
      (ports.size() > 1 && ports.size() != count))
    return {};
  std::vector<THostOverrides> tries(count);
  for (size_t i = 0; i < count; ++i) {
    if (!hosts.empty()) tries[i].emplace_back("host", hosts[i]);
    if (!addresses.empty()) tries[i].emplace_back("hostaddr", addresses[i]);
    if (!ports.empty())
      tries[i].emplace_back("port", ports[ports.size() == 1 ? 0 : i]);
  }
  return tries;
}

}  // namespace

bool EPgError::ServerNotReady() const {
  auto isClass = [&](const char* prefix) {
    return SqlState.rfind(prefix, 0) == 0;
  };
  return isClass("08") ||        // connection exception
         SqlState == "25006" ||  // read-only transaction: not the primary
         isClass("53") ||        // out of disk space, memory, connections
         isClass("57P") ||       // shutting down, starting up
         isClass("58") ||        // the server's own I/O error
         SqlState == "40001" ||  // serialization failure
         SqlState == "40P01";    // deadlock
}

bool CheckPgConnectionString(const std::string& connectionString,
                             std::string& reason) {
  // A plain word is a database name; only key=value lists and URIs are
  // parsed as connection strings by libpq.
  const bool looksLikeConnInfo =
      connectionString.find('=') != std::string::npos ||
      connectionString.rfind("postgresql://", 0) == 0 ||
      connectionString.rfind("postgres://", 0) == 0;
  if (!looksLikeConnInfo) return true;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
  // libpq's own text may quote the string, password and all: not passed on.
  PQfreemem(error);
  if (!options) {
    reason = "the PostgreSQL connection string cannot be read (it is not "
             "shown here, as it may hold a password)";
    return false;
  }
  PQconninfoFree(options);
  return true;
}

bool PgConnectionStringHoldsPassword(const std::string& connectionString) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
  PQfreemem(error);
  if (!options) return false;
  bool holds = false;
  for (const PQconninfoOption* option = options; option->keyword; ++option)
    if (std::string(option->keyword) == "password" && option->val &&
        option->val[0] != '\0')
      holds = true;
  PQconninfoFree(options);
  return holds;
}

std::string PasswordOnCommandLineWarning() {
  return "warning: the connection string on the command line holds a "
         "password, which every local user can read in the process list; "
         "keep it in a password file instead (~/.pgpass, or the file that "
         "PGPASSFILE or passfile= names)";
}

TPgConnection::~TPgConnection() { Close(); }

// A server that ends the session while we sit idle sends its reason first,
// a FATAL error that libpq hands over as a notice (and would print on
// standard error). The session is over even while the socket is still open.
void TPgConnection::OnNotice(void* self, const PGresult* notice) {
  const char* severity =
      PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity && (std::string(severity) == "FATAL" ||
                   std::string(severity) == "PANIC"))
    static_cast<TPgConnection*>(self)->FClosedByServer = true;
}

void TPgConnection::Close() {
  if (FConn) PQfinish(FConn);
  FConn = nullptr;
}

void TPgConnection::Connect(const std::string& connectionString,
                            const TPgTimeouts& timeouts) {
  Close();
  FTimeouts = timeouts;
  std::string reason;
  if (!CheckPgConnectionString(connectionString, reason)) throw EPgError(reason);
  // libpq goes on to the next host only when one refuses; a host that does
  // not answer at all (a machine that is off, a cut network) would hold the
  // whole attempt until the deadline. So each host gets a try of its own.
  const std::vector<THostOverrides> hosts = HostsOf(connectionString);
  if (hosts.size() <= 1) {
    const std::string failure = ConnectOnce(connectionString, {});
    if (!failure.empty()) throw EPgError("cannot connect to " + failure);
    return;
  }
  std::string failures;
  for (const THostOverrides& host : hosts) {
    const std::string failure = ConnectOnce(connectionString, host);
    if (failure.empty()) return;
    failures += (failures.empty() ? "" : "; ") + failure;
  }
  throw EPgError("cannot connect to any of the " +
                 std::to_string(hosts.size()) + " hosts: " + failures);
}

std::string TPgConnection::ConnectOnce(const std::string& connectionString,
                                       const THostOverrides& overrides) {
  // Keywords after "dbname" override what the connection string says: these
  // bounds are what keeps a request from waiting on a lost server. libpq's
  // own connect time-out is a back-stop behind the deadline below.
  const std::string connectSeconds =
      std::to_string(std::max(2, (FTimeouts.ConnectMs + 999) / 1000));
  const std::string userTimeoutMs = std::to_string(FTimeouts.StatementMs);
  std::vector<const char*> keys = {
      "application_name", "dbname",           "connect_timeout",
      "keepalives",       "keepalives_idle",  "keepalives_interval",
      "keepalives_count", "tcp_user_timeout", "client_encoding"};
  std::vector<const char*> values = {
      "lockbridge", connectionString.c_str(), connectSeconds.c_str(), "1", "5",
      "2",          "2",                      userTimeoutMs.c_str(),   "UTF8"};
  for (const auto& [key, value] : overrides) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
  if (!conn) throw EPgError("PostgreSQL: out of memory");
  FClosedByServer = false;
  PQsetNoticeReceiver(conn, &TPgConnection::OnNotice, this);

  const int64_t deadline = NowMs() + FTimeouts.ConnectMs;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  std::string failure;
  if (PQstatus(conn) == CONNECTION_BAD) state = PGRES_POLLING_FAILED;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    if (!WaitForSocket(conn, state == PGRES_POLLING_WRITING, deadline)) {
      failure = "no answer within " + Seconds(FTimeouts.ConnectMs);
      break;
    }
    state = PQconnectPoll(conn);
  }
  if (state == PGRES_POLLING_FAILED) failure = OneLine(PQerrorMessage(conn));
  FConn = conn;
  if (!failure.empty()) {
    const std::string where = Describe();
    Close();
    return where + ": " + failure;
  }
  // The server ends a statement (or a wait for a lock) that runs too long.
  try {
    Exec("select set_config('statement_timeout', $1, false)",
         {std::to_string(FTimeouts.StatementMs)});
  } catch (const EPgError& error) {
    const std::string where = Describe();
    Close();
    return where + ": " + error.what();
  }
  return "";
}

bool TPgConnection::StillThere() {
  // A few rounds: the server's farewell and the end of the stream may come
  // in separate reads.
  for (int round = 0; FConn && round < 4; ++round) {
    pollfd fd{PQsocket(FConn), POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    const bool read = PQconsumeInput(FConn) != 0;
    // Parsing what came in is what hands a farewell to OnNotice.
    while (PGnotify* notify = PQnotifies(FConn)) PQfreemem(notify);
    if (!read || PQstatus(FConn) == CONNECTION_BAD || FClosedByServer) Close();
  }
  if (FConn && PQstatus(FConn) == CONNECTION_BAD) Close();
  return FConn != nullptr;
}

TPgResult TPgConnection::Exec(const std::string& sql,
                              const std::vector<TPgValue>& params) {
  if (!FConn) throw EPgError("not connected to the database");
  std::vector<const char*> values;
  for (const TPgValue& value : params)
    values.push_back(value ? value->c_str() : nullptr);
  if (!PQsendQueryParams(FConn, sql.c_str(), static_cast<int>(values.size()),
                         nullptr, values.data(), nullptr, nullptr, 0))
    return Finish("cannot send the statement");
  return Finish(nullptr);
}

void TPgConnection::ExecScript(const std::string& script) {
  if (!FConn) throw EPgError("not connected to the database");
  // Several statements in one simple query run as one transaction.
  if (!PQsendQuery(FConn, script.c_str()))
    Finish("cannot send the script");
  else
    Finish(nullptr);
}

void TPgConnection::WaitFor(bool write, int64_t deadlineMs) {
  if (WaitForSocket(FConn, write, deadlineMs)) return;
  // The connection is in the middle of a statement: it cannot be used again.
  Close();
  throw EPgError("no answer from the database within " +
                 Seconds(FTimeouts.StatementMs + 1000));
}

TPgResult TPgConnection::Finish(const char* sendFailure) {
  std::string error, sqlState;
  TPgResult out;
  if (sendFailure) {
    error = OneLine(PQerrorMessage(FConn));
  } else {
    const int64_t deadline = NowMs() + FTimeouts.StatementMs + 1000;
    for (;;) {
      const int flushed = PQflush(FConn);
      if (flushed <= 0) {
        if (flushed < 0) error = OneLine(PQerrorMessage(FConn));
        break;
      }
      WaitFor(true, deadline);
      if (!PQconsumeInput(FConn)) {
        error = OneLine(PQerrorMessage(FConn));
        break;
      }
    }
    while (error.empty() || PQstatus(FConn) != CONNECTION_BAD) {
      bool broken = false;
      while (PQisBusy(FConn)) {
        WaitFor(false, deadline);
        if (!PQconsumeInput(FConn)) {
          if (error.empty()) error = OneLine(PQerrorMessage(FConn));
          broken = true;
          break;
        }
      }
      if (broken) break;
      PGresult* result = PQgetResult(FConn);
      if (!result) break;
      const ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        out.Rows.clear();
        for (int row = 0; row < PQntuples(result); ++row) {
          TPgRow values;
          for (int column = 0; column < PQnfields(result); ++column)
            values.push_back(PQgetisnull(result, row, column)
                                 ? TPgValue()
                                 : TPgValue(PQgetvalue(result, row, column)));
          out.Rows.push_back(std::move(values));
        }
        const char* affected = PQcmdTuples(result);
        out.Affected = affected && *affected ? std::atoll(affected) : 0;
      } else if (error.empty()) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        sqlState = state ? state : "";
        const char* primary =
            PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        error = OneLine(primary ? primary : PQresultErrorMessage(result));
        if (error.empty()) error = PQresStatus(status);
      }
      PQclear(result);
    }
  }
  if (PQstatus(FConn) == CONNECTION_BAD) {
    Close();
    throw EPgError("lost the connection to the database: " +
                   (error.empty() ? std::string("no reason given") : error));
  }
  if (!error.empty()) throw EPgError(error, sqlState);
  return out;
}

std::string TPgConnection::Describe() const {
  if (!FConn) return "the database";
  auto text = [](const char* value) {
    return std::string(value && *value ? value : "?");
  };
  return "database " + text(PQdb(FConn)) + " on " + text(PQhost(FConn)) + ":" +
         text(PQport(FConn)) + " as " + text(PQuser(FConn));
}
