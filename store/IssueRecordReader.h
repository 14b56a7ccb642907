// The issue records as the desk reads them: newest first, filtered by room
// and date, a page at a time, whichever store holds them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The store missing, damaged or without its table; the message says which,
// in words the desk can act on.
class EIssueRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of T_IssueCardRecord; date-times as stored (text).
struct TIssueRecord {
  long long RowId = 0;  // the store's own key of the row, for paging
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

// One room of T_Room: its key and its latest stored check-in time (text).
struct TStoredRoom {
  std::string RoomNo;
  std::string LastCheckInTime;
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
  long long RowId = 0;  // settles rows issued at the same time
};

// Reads the issue records from wherever the store keeps them: Client.db or
// the shared PostgreSQL database; the window and lockbridge-records never
// know which. One reader per thread; it holds nothing between calls but its
// connection.
class TIssueRecordReader {
 public:
  virtual ~TIssueRecordReader() = default;

  // The filter must be normalised. Throw EIssueRecordError on failure.
  virtual long long Count(const TIssueRecordFilter& filter) = 0;
  // Up to limit rows, newest issue first (rows without a time last), after
  // the cursor when given.
  virtual std::vector<TIssueRecord> Page(const TIssueRecordFilter& filter,
                                         const TIssueRecordCursor* after,
                                         int limit) = 0;
  // Every room the store keeps a check-in time for, once each with its
  // latest time, in key order. Throws EIssueRecordError on failure.
  virtual std::vector<TStoredRoom> Rooms() = 0;
};

TIssueRecordCursor CursorAfter(const TIssueRecord& last);

// The day after a normalised "yyyy-mm-dd": the filter's last day is whole,
// so its bound is the next day's midnight. Empty for empty.
std::string DayAfter(const std::string& day);
