// Which store a lockbridge uses: Client.db in the state folder (the
// default), or the PostgreSQL database named by [Store] ConnectionString in
// Option.ini, which several lockbridges share.
//
// Threads: main thread, at start-up (and in lockbridge-init-store), and
// when the desk opens the issue records.
#pragma once

#include <memory>
#include <string>

#include "base/AppPaths.h"
#include "store/DoorlockRecordManager.h"
#include "store/IssueRecordReader.h"

// [Store] ConnectionString of the given Option.ini, trimmed; empty when the
// file, the section or the key is missing.
std::string StoreConnectionString(const std::string& optionFile);

// The store that Option.ini in the settings folder asks for, opened (else
// Client.db in the state folder). A store that cannot be opened is returned
// all the same: its failure is logged, and each operation then fails (and
// logs) on its own, or connects again.
std::unique_ptr<TDoorlockRecordManager> OpenDoorlockStore(
    const TAppFolders& folders);

// A reader of the issue records of the same store: the shared database when
// Option.ini names one, else Client.db in the state folder. Throws
// EIssueRecordError when the store cannot be read.
std::unique_ptr<TIssueRecordReader> OpenIssueRecordReader(
    const TAppFolders& folders);
