#include "doorlock/DoorlockTestCommands.h"


#include "base/DateTime.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/IssueCardRequest.h"

namespace {

const char kFieldLayout[] = "YYYY-MM-DD HH:NN:SS";

// Runs operation on the driver alone; nothing when there is no driver (the
// dialog opens only with one, but shutdown clears it under the same lock).
template <typename TOperation>
void WithDoorlock(TOperation operation) {
  TMutexLock guard(DoorlockOperationLock);
  if (Doorlock) operation(*Doorlock);
}

}  // namespace

TTestCardTimes InitialTestCardTimes() {
  // One reading of the clock, so both fields come from the same moment.
  const TDateTime now = Now();
  return {FormatDateTime(kFieldLayout, now - 1.0 / 24),
          FormatDateTime(kFieldLayout, now + 2)};
}

bool WriteTestCard(const TTestCardFields& fields, int64_t& cardNo) {
  TIssueCardRequest request;
  request.BuildingCode = fields.BuildingCode;
  request.FloorCode = fields.FloorCode;
  request.RoomCode = fields.RoomCode;
  request.GuestName = "Test";
  // Both parsed before anything else happens: a bad field touches nothing.
  request.Start = StrToDateTime(fields.CheckInText);
  request.End = StrToDateTime(fields.CheckOutText);
  request.IsCopy = fields.IsCopy;

  TMutexLock guard(DoorlockOperationLock);
  return IssueRoomCard(request, TRequestTimeShift::None, cardNo);
}

int64_t ReadTestCard() {
  int64_t cardNo = 0;
  WithDoorlock([&cardNo](TBaseDoorlock& driver) { driver.ReadCard(cardNo); });
  return cardNo;
}

void OpenTestPort() {
  WithDoorlock([](TBaseDoorlock& driver) { driver.OpenPort(); });
}

void CloseTestPort() {
  WithDoorlock([](TBaseDoorlock& driver) { driver.ClosePort(); });
}

void SoundTestBeep() {
  WithDoorlock([](TBaseDoorlock& driver) { driver.Beep(); });
}

void EraseTestCard() {
  WithDoorlock([](TBaseDoorlock& driver) { driver.EraseCard(); });
}
