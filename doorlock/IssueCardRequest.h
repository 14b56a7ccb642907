// One guest card write with its start-time rule, room store and issue
// record: the same steps whether the PMS asked for the card or an operator
// pressed the test dialog's write button.
#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"
#include "doorlock/BaseDoorlock.h"

// What a card write needs, as the caller received it.
struct TIssueCardRequest {
  std::string RegisterId, BuildingCode, FloorCode, RoomCode, GuestName;
  TDateTime Start = 0;  // the asked-for start, before any shift
  TDateTime End = 0;    // the asked-for end, before any shift
  bool IsCopy = false;

  // Building, floor and room codes joined as received: the key of T_Room.
  std::string RoomKey() const { return BuildingCode + FloorCode + RoomCode; }
};

// How the asked-for times are moved before use. A PMS request's start moves
// back by DelayMinutes and its end forward by DelayMinutes2; the test
// dialog's times are written as typed.
enum class TRequestTimeShift { ByDelayMinutes, None };

// Works out the start written to the card (the asked-for one, or with the
// room store in use the current time less DelayMinutes, or for a copy card
// the room's stored time), issues the card on Doorlock (false without a call
// when there is none), stores the room's time for a new card and adds the
// issue record when the options ask for them. cardNo, set to 0 by the
// caller, holds the new card's number on success.
//
// The caller holds DoorlockOperationLock for the whole call, so that the
// store's read-then-write steps never interleave with another card
// operation of this process; with room times stored, the room is also held
// against the other lockbridges sharing the store (TRoomLockScope). A
// driver error (a code that is not a number of at most three digits) leaves
// here before the store update and the record.
bool IssueRoomCard(const TIssueCardRequest& request, TRequestTimeShift shift,
                   int64_t& cardNo) REQUIRES(DoorlockOperationLock);
