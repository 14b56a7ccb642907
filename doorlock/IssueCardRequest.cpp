#include "doorlock/IssueCardRequest.h"

#include "base/LogFile.h"
#include "base/SysOption.h"
#include "doorlock/BaseDoorlock.h"
#include "store/DoorlockRecordManager.h"
#include "store/RoomLockScope.h"

namespace {

// The options as loaded at start-up; all zero and false when there are none.
const TSysOption& Options() {
  static const TSysOption defaults{std::string()};
  return SysOption ? *SysOption : defaults;
}

// A missing store counts as a failed store operation: logged, and the
// write goes on.
TDoorlockRecordManager* Store() {
  if (!DoorlockRecordManager) WriteLog("Client.db store is not set up");
  return DoorlockRecordManager;
}

// The shift that moves a start earlier. Negated in 64 bits: Option.ini may
// hold -2147483648, whose negation does not fit an int.
int64_t LessDelayMinutes() { return -int64_t{Options().DelayMinutes}; }

TDateTime NowLessDelay() { return IncMinutes(Now(), LessDelayMinutes()); }

// The start written to the card: the requested one, or with the room store
// in use the current time, or for a copy card the room's stored time.
TDateTime CardStartTime(const TIssueCardRequest& request,
                        TDateTime requestedStart) {
  if (!Options().UseNativeDoorlockDb) return requestedStart;
  if (!request.IsCopy) return NowLessDelay();
  TDateTime stored = 0;
  if (TDoorlockRecordManager* store = Store())
    stored = store->GetLastCheckInTime(request.RoomKey());
  if (stored != 0) return stored;
  // No stored time: the room gets its row now, whether or not the card is
  // then issued.
  const TDateTime start = NowLessDelay();
  if (TDoorlockRecordManager* store = Store())
    store->AddRoom(request.RoomKey(), start);
  return start;
}

}  // namespace

bool IssueRoomCard(const TIssueCardRequest& request, TRequestTimeShift shift,
                   int64_t& cardNo) {
  const bool shifted = shift == TRequestTimeShift::ByDelayMinutes;
  const TDateTime requestedStart =
      shifted ? IncMinutes(request.Start, LessDelayMinutes())
              : request.Start;
  const TDateTime end =
      shifted ? IncMinutes(request.End, Options().DelayMinutes2) : request.End;
  // With room times stored, the read of the room's time up to the record
  // must not interleave with another lockbridge's for the same room.
  TRoomLockScope roomLock(
      Options().UseNativeDoorlockDb ? DoorlockRecordManager : nullptr,
      request.RoomKey());
  const TDateTime start = CardStartTime(request, requestedStart);

  bool issued = false;
  if (Doorlock)
    issued = Doorlock->IssueCard(request.RegisterId, request.BuildingCode,
                                 request.FloorCode, request.RoomCode,
                                 request.GuestName, start, start, end, end,
                                 request.IsCopy, cardNo);

  if (issued && Options().UseNativeDoorlockDb && !request.IsCopy)
    if (TDoorlockRecordManager* store = Store())
      store->SetLastCheckInTime(request.RoomKey(), start);

  if (Options().SaveDoorlockRecord)
    if (TDoorlockRecordManager* store = Store())
      store->AddIssueCardRecord(request.RegisterId, std::to_string(cardNo),
                                request.RoomKey(), 1, start, requestedStart,
                                end, request.IsCopy, request.GuestName, Now());
  return issued;
}
