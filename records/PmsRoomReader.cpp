#include "records/PmsRoomReader.h"

#include <optional>

#include "core/Errors.h"
#include "fias/FiasSettings.h"

TPmsRoomReader::TPmsRoomReader(std::unique_ptr<TIssueRecordReader> reader,
                               TRoomMap rooms)
    : FReader(std::move(reader)), FRooms(std::move(rooms)) {}

TIssueRecordFilter TPmsRoomReader::Resolved(
    const TIssueRecordFilter& filter) const {
  TIssueRecordFilter resolved = filter;
  if (const auto codes = FRooms.Find(filter.Room)) resolved.Room = codes->Key();
  return resolved;
}

std::string TPmsRoomReader::Shown(const std::string& roomKey) const {
  const std::string number = FRooms.RoomNumberOfKey(roomKey);
  return number.empty() ? roomKey : roomKey + " (" + number + ")";
}

long long TPmsRoomReader::Count(const TIssueRecordFilter& filter) {
  return FReader->Count(Resolved(filter));
}

std::vector<TIssueRecord> TPmsRoomReader::Page(
    const TIssueRecordFilter& filter, const TIssueRecordCursor* after,
    int limit) {
  std::vector<TIssueRecord> rows =
      FReader->Page(Resolved(filter), after, limit);
  for (TIssueRecord& row : rows) row.RoomNo = Shown(row.RoomNo);
  return rows;
}

std::vector<TStoredRoom> TPmsRoomReader::Rooms() { return FReader->Rooms(); }

std::unique_ptr<TIssueRecordReader> WithPmsRoomNumbers(
    std::unique_ptr<TIssueRecordReader> reader, const TAppFolders& folders) {
  std::optional<TRoomMap> rooms;
  try {
    rooms = LoadFiasRoomMap(folders.Config + "Option.ini", folders.Config);
  } catch (const EConfigError& e) {
    throw EIssueRecordError(std::string("PMS 房号无法使用：") + e.what());
  }
  if (!rooms) return reader;
  return std::make_unique<TPmsRoomReader>(std::move(reader), std::move(*rooms));
}
