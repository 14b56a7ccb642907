// The issue records as a FIAS site's clerk looks for them: by the room
// number the PMS uses ("203"), which lockbridge stores as the room key of
// the three codes ("001002003"). A site may also have cards from
// lockbridge's own PMS, whose rooms are keyed by the codes as that PMS sent
// them ("1808" for room 808). So a room search finds both: the rows whose
// key holds the text as typed, and, when the gateway's room rule and table
// ([Fias] in Option.ini, applied as lockbridge-fias applies them) read the
// text as a room, the rows of that room's key; each row once, in the
// store's order. Each row shows the PMS's number beside its key:
// "001002003 (203)".
// Thread contract: as the reader it wraps (one thread at a time).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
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

  // The filter for the rows of the room the text names as a PMS room
  // number, when it names one whose rows the typed search would not all
  // find anyway; nothing otherwise.
  std::optional<TIssueRecordFilter> MappedSearch(
      const TIssueRecordFilter& filter) const;
  // The room key with the PMS's number beside it, when it has one.
  std::string Shown(const std::string& roomKey) const;

 private:
  // Rows of the mapped search whose key holds the typed text as well (both
  // searches count them).
  long long CountedTwice(const TIssueRecordFilter& typed,
                         const TIssueRecordFilter& mapped);

  std::unique_ptr<TIssueRecordReader> FReader;
  const TRoomMap FRooms;
};

// The reader as a TPmsRoomReader when Option.ini in the settings folder
// has a [Fias] section, else as it is. Throws EIssueRecordError naming a
// [Fias] room setting or table line that cannot be used.
std::unique_ptr<TIssueRecordReader> WithPmsRoomNumbers(
    std::unique_ptr<TIssueRecordReader> reader, const TAppFolders& folders);
