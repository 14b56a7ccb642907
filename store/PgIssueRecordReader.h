// The issue records of the shared PostgreSQL store. It has a connection of
// its own, read-only, with the store's time-outs, so a reading desk never
// waits on the database longer than one statement and never holds a room's
// lock; a lost connection is opened again by the next call.
//
// Threads: one thread at a time; the object owns its connection.
#pragma once

#include <string>
#include <vector>

#include "store/IssueRecordReader.h"
#include "store/PgConnection.h"

class TPgIssueRecordReader : public TIssueRecordReader {
 public:
  // Connects and checks that the database holds the issue records (with the
  // key that lockbridge-init-store adds); throws EIssueRecordError otherwise.
  explicit TPgIssueRecordReader(std::string connectionString);

  long long Count(const TIssueRecordFilter& filter) override;
  std::vector<TIssueRecord> Page(const TIssueRecordFilter& filter,
                                 const TIssueRecordCursor* after,
                                 int limit) override;
  std::vector<TStoredRoom> Rooms() override;

 private:
  TPgResult Run(const std::string& sql, const std::vector<TPgValue>& params);
  void Connect();

  std::string FConnectionString;
  TPgConnection FConn;
};
