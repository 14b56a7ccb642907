/*
 * Drives the card encoder through the function pointers in IcDll, turning its one-byte answers
 * into bool results and log lines. Library calls go through Counted, and an unbound pointer
 * answers kPortError, so a missing function looks like a dead port. Issuing erases the card, then
 * sends the text built in a TCardBuffer; issuing and reading both end in FinishCardOperation.
 * Nothing here takes a lock: callers serialise operations with DoorlockOperationLock.
 */
#include "doorlock/IcDoorlock.h"

#include "base/Errors.h"
#include "base/LogFile.h"
#include "doorlock/Option.h"
#include "encoder/CardText.h"
#include "encoder/EncoderCall.h"
#include "encoder/IcDll.h"
#include "metrics/ServerMetrics.h"

std::function<void()> ShowDoorlockOptionDialog;

namespace {

std::string CodeText(uint8_t code) { return std::to_string(code); }

// The library's answer to one call, counted for the monitoring with the
// call's time.
template <class TInvoke>
uint8_t Counted(TEncoderCall call, TInvoke&& invoke) {
  const auto began = TMetricsClock::now();
  const uint8_t code = invoke();
  // An unbound function's kPortError is reported as a failed call too, though no library code ran.
  NoteEncoderCall(EncoderCallName(call), code == 0, TMetricsClock::now() - began);
  return code;
}

// The common end of writing and reading a card: on success a beep, and the
// card number from the text now in the buffer.
bool FinishCardOperation(TIcDoorlock& driver, uint8_t code,
                         const std::string& failureLine,
                         const std::string& successLine,
                         const TCardBuffer& buffer, int64_t& CardNo) {
  // CardNo is left untouched on failure, so a caller that set it to 0 still sees 0.
  if (code != 0) {
    WriteLog(failureLine + CodeText(code));
    return false;
  }
  driver.Beep();
  // The first three digits, the building, are not part of the number: codes 1, 2, 3 starting
  // 2026-01-05 14:30 give "0010020032601051430...", hence 0020032601051430, logged as
  // 20032601051430.
  CardNo = CardNoFromText(buffer.Text());
  WriteLog(successLine + std::to_string(CardNo));
  return true;
}

}  // namespace

void TIcDoorlock::ShowOptionForm() {
  if (ShowDoorlockOptionDialog) ShowDoorlockOptionDialog();
}

bool TIcDoorlock::OpenPort() {
  const uint8_t code = Counted(TEncoderCall::OpenPort, [] {
    // Option must be set before this runs; both log lines below read it even when no function is
    // bound.
    return IcDll.OpenPort ? IcDll.OpenPort(Option->PortIndex()) : kPortError;
  });
  if (code != 0) {
    WriteLog("串口打开失败: " + Option->PortName);
    return false;
  }
  WriteLog("串口打开成功: " + Option->PortName);
  Beep();
  return true;
}

void TIcDoorlock::Beep() {
  Counted(TEncoderCall::Beep,
          [] { return IcDll.Beep ? IcDll.Beep() : kPortError; });
}

bool TIcDoorlock::ClosePort() {
  Counted(TEncoderCall::ClosePort,
          [] { return IcDll.ClosePort ? IcDll.ClosePort() : kPortError; });
  return true;
}

bool TIcDoorlock::IssueCard(const std::string& RegisterId,
                            const std::string& BuildingCode,
                            const std::string& FloorCode,
                            const std::string& RoomCode,
                            const std::string& GuestName, TDateTime StartTime,
                            TDateTime StartTime2, TDateTime EndTime,
                            TDateTime EndTime2, bool IsCopy, int64_t& CardNo) {
  (void)RegisterId, (void)GuestName, (void)StartTime2, (void)EndTime2,
      (void)IsCopy;
  // A card that cannot be erased is still written: the erase only logs.
  EraseCard();
  TCardBuffer buffer;
  try {
    // Fills 29 characters, three codes of three digits and two times of ten, so the length byte is
    // 29.
    buffer.SetText(BuildCardText(ParseRoomCode(BuildingCode),
                                 ParseRoomCode(FloorCode),
                                 ParseRoomCode(RoomCode), StartTime, EndTime));
  } catch (const EConvertError& error) {
    WriteLog(std::string("发卡失败: ") + error.what());
    throw;
  }
  const uint8_t code = Counted(TEncoderCall::IssueCard, [&buffer] {
    return IcDll.IssueCard ? IcDll.IssueCard(buffer.Data(), 0) : kPortError;
  });
  return FinishCardOperation(*this, code, "发卡失败", "发卡成功,卡号为:", buffer,
                             CardNo);
}

bool TIcDoorlock::ReadCard(int64_t& CardNo) {
  // Starts zeroed, so a successful call that wrote nothing would give an empty text and CardNo 0.
  TCardBuffer buffer;
  int32_t number = 0;  // the card's serial; the server goes by the card text
  const uint8_t code = Counted(TEncoderCall::ReadCard, [&buffer, &number] {
    return IcDll.ReadCard
               ? IcDll.ReadCard(buffer.Data(), kCardTextCapacity, &number)
               : kPortError;
  });
  return FinishCardOperation(*this, code, "读卡失败", "读卡成功,卡号为:", buffer,
                             CardNo);
}

bool TIcDoorlock::EraseCard() {
  const uint8_t code = Counted(TEncoderCall::CancelCard, [] {
    return IcDll.CancelCard ? IcDll.CancelCard() : kPortError;
  });
  if (code != 0) {
    WriteLog("注销卡失败: " + CodeText(code));
    return false;
  }
  WriteLog("注销卡成功");
  // An issue whose erase and write both succeed therefore beeps twice, here and in
  // FinishCardOperation.
  Beep();
  return true;
}
