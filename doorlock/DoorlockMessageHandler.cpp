#include "doorlock/DoorlockMessageHandler.h"

#include <pugixml.hpp>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/RequestDocument.h"
#include "core/SysOption.h"
#include "core/Text.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockRecordManager.h"
#include "doorlock/Response.h"

namespace {

// The request positions that IssueCard reads: 1..10 must all be there.
enum TIssuePosition {
  kRegisterId = 1,
  kBuilding = 2,
  kFloor = 3,
  kRoom = 4,
  kGuestName = 5,
  kStartDate = 6,
  kStartTime = 7,
  kEndDate = 8,
  kEndTime = 9,
  kCopyFlag = 10,
};

// The options as loaded at start-up; all zero and false when there are none.
const TSysOption& Options() {
  static const TSysOption defaults{std::string()};
  return SysOption ? *SysOption : defaults;
}

// A missing store counts as a failed store operation: logged, and the
// request goes on.
TDoorlockRecordManager* Store() {
  if (!DoorlockRecordManager) WriteLog("Client.db store is not set up");
  return DoorlockRecordManager;
}

// The values of an IssueCard request, all read (and the dates parsed) before
// anything touches the driver or the store.
struct TIssueRequest {
  std::string RegisterId, BuildingCode, FloorCode, RoomCode, GuestName;
  TDateTime RequestedStart = 0;  // S: requested start less DelayMinutes
  TDateTime End = 0;             // E: requested end plus DelayMinutes2
  bool IsCopy = false;
  std::string RoomKey() const { return BuildingCode + FloorCode + RoomCode; }
};

TIssueRequest ReadIssueRequest(const pugi::xml_node& root) {
  const std::vector<pugi::xml_node> children = PositionalChildren(root);
  std::vector<std::string> values(kCopyFlag + 1);
  for (int position = kRegisterId; position <= kCopyFlag; ++position)
    values[position] = ChildValue(children, position);

  TIssueRequest request;
  request.RegisterId = values[kRegisterId];
  request.BuildingCode = values[kBuilding];
  request.FloorCode = values[kFloor];
  request.RoomCode = values[kRoom];
  request.GuestName = values[kGuestName];
  request.RequestedStart =
      IncMinutes(StrToDateTime(values[kStartDate] + " " + values[kStartTime]),
                 -Options().DelayMinutes);
  request.End =
      IncMinutes(StrToDateTime(values[kEndDate] + " " + values[kEndTime]),
                 Options().DelayMinutes2);
  request.IsCopy = ParseCopyFlag(values[kCopyFlag]);
  return request;
}

TDateTime NowLessDelay() { return IncMinutes(Now(), -Options().DelayMinutes); }

// The start written to the card: the requested one, or with the room store
// in use the current time, or for a copy card the room's stored time.
TDateTime CardStartTime(const TIssueRequest& request) {
  if (!Options().UseNativeDoorlockDb) return request.RequestedStart;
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

using doorlock::TResponse;

bool ParseCopyFlag(const std::string& text) {
  // A number: optional sign and decimal digits of any length, or what the
  // INI reader takes as an integer (hexadecimal after "0x", "0X" or "$").
  const bool signed_ = !text.empty() && (text[0] == '+' || text[0] == '-');
  const std::string::size_type digits = signed_ ? 1 : 0;
  if (digits < text.size() &&
      text.find_first_not_of("0123456789", digits) == std::string::npos)
    return text.find_first_not_of("+-0") != std::string::npos;
  int number = 0;
  if (TryParseIniInteger(text, number)) return number != 0;
  return SameTextIgnoringAsciiCase(text, "true");
}

void TDoorlockMessageHandler::HandleMessage(TConnection& connection,
                                            const std::string& message) {
  // The card operation with its store reads and writes runs alone.
  std::lock_guard<std::mutex> guard(DoorlockOperationLock);
  WriteLog("收到消息: \r\n" + message);

  pugi::xml_document document;
  const pugi::xml_node root = LoadRequestDocument(document, message);

  const std::string type = RequestType(root);
  WriteLog("执行操作->");
  TResponse response;
  if (type == "IssueCard") {
    int64_t cardNo = 0;
    const bool issued = DoIssueCard(root, cardNo);
    response.ResultCode = issued ? "200" : "500";
    response.ResultMessage = issued ? "发卡成功" : "发卡失败";
    response.CardNo = cardNo;
    const std::string room = ChildValue(PositionalChildren(root), kRoom);
    WriteLog("房间(" + room + (issued ? ")发卡成功" : ")发卡失败"));
    SendResponse(connection, response);
  } else if (type == "ReadCard") {
    int64_t cardNo = 0;
    if (DoReadCard(cardNo)) {
      response.ResultCode = "200";
      response.ResultMessage = "读卡成功";
      response.CardNo = cardNo;
      WriteLog("读卡成功，卡号为：" + std::to_string(cardNo));
    } else {
      response.ResultCode = "500";
      response.ResultMessage = "读卡失败";
      WriteLog("读卡失败");
    }
    SendResponse(connection, response);
  } else if (type == "EraseCard") {
    const bool erased = DoEraseCard();
    response.ResultCode = erased ? "200" : "500";
    // The reply texts end in one blank, as the PMS has always received them.
    response.ResultMessage = erased ? "注销卡成功 " : "注销卡失败 ";
    WriteLog(erased ? "注销卡成功" : "注销卡失败");
    SendResponse(connection, response);
  }
  WriteLog("完成一次操作");
}

bool TDoorlockMessageHandler::DoIssueCard(const pugi::xml_node& root,
                                          int64_t& cardNo) {
  const TIssueRequest request = ReadIssueRequest(root);
  const TDateTime start = CardStartTime(request);

  bool issued = false;
  if (Doorlock)
    issued = Doorlock->IssueCard(request.RegisterId, request.BuildingCode,
                                 request.FloorCode, request.RoomCode,
                                 request.GuestName, start, start, request.End,
                                 request.End, request.IsCopy, cardNo);

  if (issued && Options().UseNativeDoorlockDb && !request.IsCopy)
    if (TDoorlockRecordManager* store = Store())
      store->SetLastCheckInTime(request.RoomKey(), start);

  if (Options().SaveDoorlockRecord)
    if (TDoorlockRecordManager* store = Store())
      store->AddIssueCardRecord(request.RegisterId, std::to_string(cardNo),
                                request.RoomKey(), 1, start,
                                request.RequestedStart, request.End,
                                request.IsCopy, request.GuestName, Now());
  return issued;
}

bool TDoorlockMessageHandler::DoReadCard(int64_t& cardNo) {
  return Doorlock && Doorlock->ReadCard(cardNo);
}

bool TDoorlockMessageHandler::DoEraseCard() {
  return Doorlock && Doorlock->EraseCard();
}

void TDoorlockMessageHandler::SendResponse(TConnection& connection,
                                           const TResponse& response) {
  SendReply(connection, response.ToXml());
}
