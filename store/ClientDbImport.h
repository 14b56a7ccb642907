// Moves a desk's Client.db into the shared PostgreSQL store: its room times
// and issue records, in one transaction, so that a failure leaves the store
// as it was. Running it again with the same file copies nothing again:
//
// - A room time goes in when the store has no time for the room, or an
//   earlier one; a room the store holds at the same or a later time keeps
//   it. The later time is that of the room's newest new card, the one a copy
//   card must start with; an older one belongs to an earlier guest.
// - An issue record has no key of its own in Client.db, so a record counts
//   as there when the store holds one equal in all ten columns (NULL equal
//   to NULL). Equal records are counted: a file holding the same record
//   twice copies it twice the first time, and none the next.
//
// Client.db is only read: opened read-only, never through a symbolic link.
// Rows are read and sent in batches of bounded size, so a file of any size
// takes bounded memory.
//
// Threads: one thread. The object owns its read-only SQLite connection; the
// store's connection stays the caller's.
#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;
class TPgConnection;

// Client.db cannot be read: missing, a symbolic link, not a Client.db, or a
// value that is not what the column holds. The text names the file and,
// for a value, the row.
class EClientDbImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TClientDbImportCounts {
  long long RoomTimesCopied = 0;    // rooms added, or moved to a later time
  long long RoomTimesPresent = 0;   // the store has the same or a later time
  long long RoomsWithoutTime = 0;   // T_Room rows with no room or no time
  long long RecordsCopied = 0;
  long long RecordsPresent = 0;     // an equal record is in the store
};

class TClientDbImport {
 public:
  // Opens the file read-only and checks that it holds the two tables with
  // their columns. Throws EClientDbImportError; nothing is written anywhere.
  explicit TClientDbImport(std::string clientDbPath);
  ~TClientDbImport();
  TClientDbImport(const TClientDbImport&) = delete;
  TClientDbImport& operator=(const TClientDbImport&) = delete;

  // Copies what the store lacks, in one transaction on store (which must be
  // connected and hold the tables). Throws EClientDbImportError or EPgError;
  // the transaction is then rolled back and the store is as it was.
  TClientDbImportCounts CopyInto(TPgConnection& store);

  // "imported N room times, M issue records; skipped K already present",
  // and the rooms left out for want of a time, when there were any.
  static std::string Summary(const TClientDbImportCounts& counts);

 private:
  void CopyRooms(TPgConnection& store, TClientDbImportCounts& counts);
  void CopyRecords(TPgConnection& store, TClientDbImportCounts& counts);

  std::string FPath;
  sqlite3* FDb = nullptr;
};
