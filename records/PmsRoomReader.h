// The issue records as a FIAS site's clerk looks for them: by the room
// number the PMS uses ("203"), which lockbridge stores as the room key of
// the three codes ("001002003"). A room search that the gateway's room rule
// and table ([Fias] in Option.ini, applied as lockbridge-fias applies them)
// read as a room becomes a search for its key; any other text stays a search
// for part of the key. Each row shows the PMS's number beside its key:
// "001002003 (203)".
// Thread contract: as the reader it wraps (one thread at a time).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "fias/RoomMap.h"
#include "store/IssueRecordReader.h"

class TPmsRoomReader : public TIssueRecordReader {
 public:
  TPmsRoomReader(std::unique_ptr<TIssueRecordReader> reader, TRoomMap rooms);

  long long Count(const TIssueRecordFilter& filter) override;
  std::vector<TIssueRecord> Page(const TIssueRecordFilter& filter,
                                 const TIssueRecordCursor* after,
                                 int limit) override;
  std::vector<TStoredRoom> Rooms() override;

  // The filter with a PMS room number replaced by its room key.
  TIssueRecordFilter Resolved(const TIssueRecordFilter& filter) const;
  // The room key with the PMS's number beside it, when it has one.
  std::string Shown(const std::string& roomKey) const;

 private:
  std::unique_ptr<TIssueRecordReader> FReader;
  const TRoomMap FRooms;
};

// The reader as a TPmsRoomReader when Option.ini in the settings folder
// has a [Fias] section, else as it is. Throws EIssueRecordError naming a
// [Fias] room setting or table line that cannot be used.
std::unique_ptr<TIssueRecordReader> WithPmsRoomNumbers(
    std::unique_ptr<TIssueRecordReader> reader, const TAppFolders& folders);
