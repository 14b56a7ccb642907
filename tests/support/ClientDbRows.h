// The rows of Client.db as text, read with a read-only connection once the
// server has stopped, so the tests check what really reached the file.
#pragma once

#include <string>
#include <vector>

using TDbRow = std::vector<std::string>;  // NULL reads as "<null>"

// Fails the test (and gives no rows) when the file cannot be read.
std::vector<TDbRow> ClientDbRows(const std::string& dbPath,
                                 const std::string& select);
