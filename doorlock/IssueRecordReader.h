// Reads the issue records of Client.db for the desk: newest first, filtered
// by room and date, a page at a time. It has a read-only connection of its
// own and finishes every statement before returning, so it never holds the
// file longer than one short query and card operations go on meanwhile.
// One reader per thread; it holds nothing between calls but the connection.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

// Client.db missing, damaged or without its table; the message says which,
// in words the desk can act on.
class EIssueRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of T_IssueCardRecord; date-times as stored (text).
struct TIssueRecord {
  long long RowId = 0;
  std::string RegisterId;
  std::string CardNo;
  std::string RoomNo;
  int CardType = 0;
  std::string LastCheckInTime;
  std::string CheckInTime;
  std::string CheckOutTime;
  bool IsCopy = false;
  std::string GuestName;
  std::string OpratingTime;
};

struct TIssueRecordFilter {
  std::string Room;      // part of the room key; empty: every room
  std::string FromDate;  // "yyyy-mm-dd", first day of issue; empty: no limit
  std::string ToDate;    // "yyyy-mm-dd", last day of issue; empty: no limit
};

// Checks and normalises the filter's dates ("2026-1-5" -> "2026-01-05").
// Throws EIssueRecordError naming a date that does not exist or parse.
TIssueRecordFilter NormalisedFilter(const TIssueRecordFilter& filter);

// Where a page ends; the next page starts after it.
struct TIssueRecordCursor {
  std::string OpratingTime;
  long long RowId = 0;
};

class TIssueRecordReader {
 public:
  // Opens dbPath read-only (never creates it) and checks that it holds the
  // issue records; throws EIssueRecordError otherwise.
  explicit TIssueRecordReader(std::string dbPath);
  ~TIssueRecordReader();
  TIssueRecordReader(const TIssueRecordReader&) = delete;
  TIssueRecordReader& operator=(const TIssueRecordReader&) = delete;

  // The filter must be normalised. Throw EIssueRecordError on failure.
  long long Count(const TIssueRecordFilter& filter);
  // Up to limit rows, newest issue first, after the cursor when given.
  std::vector<TIssueRecord> Page(const TIssueRecordFilter& filter,
                                 const TIssueRecordCursor* after, int limit);

  const std::string& DbPath() const { return FDbPath; }

 private:
  std::string FDbPath;
  sqlite3* FDb = nullptr;
};

TIssueRecordCursor CursorAfter(const TIssueRecord& last);
