// The request documents a PMS sends to the door lock interface. The server
// reads the IssueCard children by position, so their order here is the
// protocol; the element names are only for people reading the traffic.
#pragma once

#include <string>

struct TIssueCardArgs {
  std::string RegisterId;
  std::string BuildingCode;
  std::string FloorCode;
  std::string RoomCode;
  std::string GuestName;
  std::string StartDate, StartTime;  // "YYYY-MM-DD", "HH:MM:SS"
  std::string EndDate, EndTime;
  bool IsCopy = false;
};

// The documents without their NUL terminator.
std::string IssueCardRequest(const TIssueCardArgs& args);
std::string ReadCardRequest();
std::string EraseCardRequest();
