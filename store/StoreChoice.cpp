/*
 * Picks the card store and the record reader by one setting, ConnectionString under Store in
 * Option.ini: a value leads to the Pg classes, an empty or absent one to Client.db.
 */
#include "store/StoreChoice.h"

#include "base/IniFile.h"
#include "store/PgIssueRecordReader.h"
#include "store/PgRecordStore.h"
#include "store/SqliteIssueRecordReader.h"
#include "store/SqliteRecordStore.h"

std::string StoreConnectionString(const std::string& optionFile) {
  return TIniFile(optionFile).ReadString("Store", "ConnectionString", "");
}

std::unique_ptr<TDoorlockRecordManager> OpenDoorlockStore(
    const TAppFolders& folders) {
  // File names are appended directly, so the folder strings must end in a separator.
  const std::string shared = StoreConnectionString(folders.Config + "Option.ini");
  if (!shared.empty()) {
    auto store = std::make_unique<TPgRecordStore>(shared, folders.State + "pg-spool");
    store->Open();
    return store;
  }
  auto store = std::make_unique<TSqliteRecordStore>();
  store->DatabasePath = folders.State + "Client.db";
  // A Client.db that fails to open is logged here, not thrown, and the store is still returned;
  // the reader below throws instead.
  store->Open();
  return store;
}

std::unique_ptr<TIssueRecordReader> OpenIssueRecordReader(
    const TAppFolders& folders) {
  const std::string shared = StoreConnectionString(folders.Config + "Option.ini");
  if (!shared.empty()) return std::make_unique<TPgIssueRecordReader>(shared);
  return std::make_unique<TSqliteIssueRecordReader>(folders.State + "Client.db");
}
