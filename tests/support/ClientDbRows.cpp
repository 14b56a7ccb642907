/*
 * Runs one query on a SQLite file and copies each row out as strings, reporting open and prepare
 * errors as GoogleTest failures.
 */
#include "tests/support/ClientDbRows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

std::vector<TDbRow> ClientDbRows(const std::string& dbPath,
                                 const std::string& select) {
  std::vector<TDbRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << dbPath << ": " << sqlite3_errmsg(db);
    // A failed open usually still yields a handle, which carries the error text and has to be
    // closed.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << select << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      TDbRow row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
      }
      rows.push_back(row);
    }
  }
  // Before the close, because sqlite3_close refuses while a statement is open; after a failed
  // prepare stmt is null and this does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}
