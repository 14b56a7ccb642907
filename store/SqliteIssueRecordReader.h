// The issue records of Client.db. It has a read-only connection of its own
// and finishes every statement before returning, so it never holds the file
// longer than one short query and card operations go on meanwhile.
//
// Threads: one thread at a time; the object owns its SQLite connection.
#pragma once

#include <string>
#include <vector>

#include "store/IssueRecordReader.h"

struct sqlite3;

class TSqliteIssueRecordReader : public TIssueRecordReader {
 public:
  // Opens dbPath read-only (never creates it) and checks that it holds the
  // issue records; throws EIssueRecordError otherwise.
  explicit TSqliteIssueRecordReader(std::string dbPath);
  ~TSqliteIssueRecordReader() override;
  TSqliteIssueRecordReader(const TSqliteIssueRecordReader&) = delete;
  TSqliteIssueRecordReader& operator=(const TSqliteIssueRecordReader&) = delete;

  long long Count(const TIssueRecordFilter& filter) override;
  std::vector<TIssueRecord> Page(const TIssueRecordFilter& filter,
                                 const TIssueRecordCursor* after,
                                 int limit) override;
  std::vector<TStoredRoom> Rooms() override;

 private:
  std::string FDbPath;
  sqlite3* FDb = nullptr;
};
