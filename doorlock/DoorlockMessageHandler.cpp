#include "doorlock/DoorlockMessageHandler.h"

#include <pugixml.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFile.h"
#include "base/RequestDocument.h"
#include "base/Text.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/IssueCardRequest.h"
#include "doorlock/Response.h"
#include "metrics/ServerMetrics.h"

namespace {

const char* const kDroppedWhileStopping = "服务器正在停止，请求未执行";

// Counts the request for the monitoring however it ends, its wait for the
// encoder included: one that throws before its reply counts as "none".
struct TRequestNote {
  std::string Type = "other";
  std::string Code = "none";
  TMetricsClock::time_point Began = TMetricsClock::now();
  ~TRequestNote() { NoteRequest(Type, Code, TMetricsClock::now() - Began); }
};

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

// The values of an IssueCard request, all read (and the dates parsed) before
// anything touches the driver or the store.
TIssueCardRequest ReadIssueRequest(const pugi::xml_node& root) {
  const std::vector<pugi::xml_node> children = PositionalChildren(root);
  std::vector<std::string> values(kCopyFlag + 1);
  for (int position = kRegisterId; position <= kCopyFlag; ++position)
    values[position] = ChildValue(children, position);

  TIssueCardRequest request;
  request.RegisterId = values[kRegisterId];
  request.BuildingCode = values[kBuilding];
  request.FloorCode = values[kFloor];
  request.RoomCode = values[kRoom];
  request.GuestName = values[kGuestName];
  request.Start = StrToDateTime(values[kStartDate] + " " + values[kStartTime]);
  request.End = StrToDateTime(values[kEndDate] + " " + values[kEndTime]);
  request.IsCopy = ParseCopyFlag(values[kCopyFlag]);
  return request;
}

// A decimal number, as the PMS may write it: optional sign, digits with an
// optional decimal point ("1", "-1", "1.5", ".5", "2."), an optional
// exponent ("2e3", "1E-2"), blanks allowed around it (" 1" is 1). Digits of
// any length; the value is not computed, only whether it is zero, so neither
// a long number nor a large exponent can overflow into a wrong answer.
bool ParseDecimalNumber(const std::string& text, bool& nonZero) {
  std::string::size_type i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  nonZero = false;
  const auto takeDigits = [&] {
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      digits = true;
      if (text[i] != '0') nonZero = true;
    }
  };
  takeDigits();
  if (i < n && text[i] == '.') {
    ++i;
    takeDigits();
  }
  if (!digits) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string::size_type exponent = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == exponent) return false;
  }
  return i == n;
}

}  // namespace

using doorlock::TResponse;

bool ParseCopyFlag(const std::string& text) {
  bool nonZero = false;
  if (ParseDecimalNumber(text, nonZero)) return nonZero;
  // What the INI reader takes as an integer: also hexadecimal after "0x",
  // "0X" or "$".
  int number = 0;
  if (TryParseIniInteger(text, number)) return number != 0;
  return SameTextIgnoringAsciiCase(text, "true");
}

void TDoorlockMessageHandler::HandleMessage(TConnection& connection,
                                            const std::string& message) {
  TRequestNote note;
  // The card operation with its store reads and writes runs alone.
  TMutexLock guard(DoorlockOperationLock);
  WriteLog("收到消息: \r\n" + message);
  // A request that waited for the lock while the server began to stop is
  // dropped unanswered: its reply could no longer reach the PMS, which will
  // send it again, so doing the work now would cut a card nobody receives.
  if (connection.ServerStopping()) {
    WriteLog(kDroppedWhileStopping);
    throw ERequestDropped(kDroppedWhileStopping);
  }

  pugi::xml_document document;
  const pugi::xml_node root = LoadRequestDocument(document, message);

  const std::string type = RequestType(root);
  note.Type = type;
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
  if (!response.ResultCode.empty()) note.Code = response.ResultCode;
  WriteLog("完成一次操作");
}

bool TDoorlockMessageHandler::DoIssueCard(const pugi::xml_node& root,
                                          int64_t& cardNo) {
  return IssueRoomCard(ReadIssueRequest(root),
                       TRequestTimeShift::ByDelayMinutes, cardNo);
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
