#include "records/PmsRoomReader.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "base/Errors.h"
#include "fias/FiasSettings.h"

TPmsRoomReader::TPmsRoomReader(std::unique_ptr<TIssueRecordReader> reader,
                               TRoomMap rooms)
    : FReader(std::move(reader)), FRooms(std::move(rooms)) {}

namespace {

// The readers' order: newest issue first, rows without a time last (their
// time is empty), the store's key settling ties.
bool ComesBefore(const TIssueRecord& a, const TIssueRecord& b) {
  if (a.OpratingTime != b.OpratingTime) return a.OpratingTime > b.OpratingTime;
  return a.RowId > b.RowId;
}

bool Holds(const std::string& key, const std::string& text) {
  return key.find(text) != std::string::npos;
}

// Rows read at a time when counting through one room's rows.
constexpr int kCountPage = 1000;

}  // namespace

std::optional<TIssueRecordFilter> TPmsRoomReader::MappedSearch(
    const TIssueRecordFilter& filter) const {
  if (filter.Room.empty()) return std::nullopt;
  const auto codes = FRooms.Find(filter.Room);
  // A key holding the typed text is found by the typed search already.
  if (!codes || Holds(codes->Key(), filter.Room)) return std::nullopt;
  TIssueRecordFilter mapped = filter;
  mapped.Room = codes->Key();
  return mapped;
}

std::string TPmsRoomReader::Shown(const std::string& roomKey) const {
  const std::string number = FRooms.RoomNumberOfKey(roomKey);
  return number.empty() ? roomKey : roomKey + " (" + number + ")";
}

long long TPmsRoomReader::CountedTwice(const TIssueRecordFilter& typed,
                                       const TIssueRecordFilter& mapped) {
  // A key holding the typed text and the mapped key is longer than a room
  // key of the gateway's: rare, so the one room's rows are read through.
  long long both = 0;
  std::optional<TIssueRecordCursor> after;
  for (;;) {
    const std::vector<TIssueRecord> rows =
        FReader->Page(mapped, after ? &*after : nullptr, kCountPage);
    for (const TIssueRecord& row : rows)
      if (Holds(row.RoomNo, typed.Room)) ++both;
    if (rows.size() < static_cast<size_t>(kCountPage)) return both;
    after = CursorAfter(rows.back());
  }
}

long long TPmsRoomReader::Count(const TIssueRecordFilter& filter) {
  const long long typed = FReader->Count(filter);
  const auto mapped = MappedSearch(filter);
  if (!mapped) return typed;
  const long long ofRoom = FReader->Count(*mapped);
  if (typed == 0 || ofRoom == 0) return typed + ofRoom;
  return typed + ofRoom - CountedTwice(filter, *mapped);
}

std::vector<TIssueRecord> TPmsRoomReader::Page(
    const TIssueRecordFilter& filter, const TIssueRecordCursor* after,
    int limit) {
  std::vector<TIssueRecord> rows = FReader->Page(filter, after, limit);
  if (const auto mapped = MappedSearch(filter)) {
    // Both in the same order from the same cursor: the first limit rows of
    // the two together are among the first limit rows of each.
    const std::vector<TIssueRecord> ofRoom = FReader->Page(*mapped, after, limit);
    std::vector<TIssueRecord> merged;
    merged.reserve(rows.size() + ofRoom.size());
    std::merge(rows.begin(), rows.end(), ofRoom.begin(), ofRoom.end(),
               std::back_inserter(merged), ComesBefore);
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const TIssueRecord& a, const TIssueRecord& b) {
                               return a.RowId == b.RowId;
                             }),
                 merged.end());
    if (limit >= 0 && merged.size() > static_cast<size_t>(limit))
      merged.resize(static_cast<size_t>(limit));
    rows = std::move(merged);
  }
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
