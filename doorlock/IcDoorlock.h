// The door lock driver on the card encoder library.
#pragma once

#include <functional>

#include "doorlock/BaseDoorlock.h"

class TIcDoorlock : public TBaseDoorlock {
 public:
  void ShowOptionForm() override;
  bool OpenPort() override;
  void Beep() override;
  bool ClosePort() override;
  // Erases first, then writes the card text. A building, floor or room code
  // that is not a decimal integer of at most 999, or a time the card cannot
  // hold, is logged ("发卡失败: " and the reason) and throws EConvertError
  // after the erase, with nothing written.
  bool IssueCard(const std::string& RegisterId, const std::string& BuildingCode,
                 const std::string& FloorCode, const std::string& RoomCode,
                 const std::string& GuestName, TDateTime StartTime,
                 TDateTime StartTime2, TDateTime EndTime, TDateTime EndTime2,
                 bool IsCopy, int64_t& CardNo) override;
  bool ReadCard(int64_t& CardNo) override;
  bool EraseCard() override;
};

// The options dialog lives in the GUI shell; the shell installs it here.
// Until then ShowOptionForm does nothing.
extern std::function<void()> ShowDoorlockOptionDialog;
