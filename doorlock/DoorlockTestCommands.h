// What the door lock test dialog does, without the dialog: each command
// drives Doorlock under DoorlockOperationLock, so a button press and a PMS
// request never meet on the encoder or the store. Main thread only (the
// dialog's); the lock orders it with the connection threads.
#pragma once

#include <cstdint>
#include <string>

// The operator's inputs for a card write, as typed.
struct TTestCardFields {
  std::string BuildingCode = "00";
  std::string FloorCode = "01";
  std::string RoomCode = "01";
  std::string CheckInText;   // "yyyy-mm-dd hh:nn:ss"
  std::string CheckOutText;  // "yyyy-mm-dd hh:nn:ss"
  bool IsCopy = false;
};

// The two time fields as the dialog opens: the current time less one hour,
// and plus two days, in the process-wide layout.
struct TTestCardTimes {
  std::string CheckIn, CheckOut;
};
TTestCardTimes InitialTestCardTimes();

// Writes a guest card for the room: registration id empty, guest "Test",
// the times as typed (no DelayMinutes shifts), with the request's start,
// store and record rules. A time that does not parse throws EConvertError
// before the driver or the store is touched; a driver error (a code that is
// not a number) leaves as thrown, with nothing stored or recorded. Returns
// the driver's answer; cardNo the number it gave (0 when none).
bool WriteTestCard(const TTestCardFields& fields, int64_t& cardNo);

// The card's number, or 0 when none could be read.
int64_t ReadTestCard();

// Their results are in the log, not on the screen.
void OpenTestPort();
void CloseTestPort();
void SoundTestBeep();
void EraseTestCard();
