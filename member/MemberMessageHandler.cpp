#include "member/MemberMessageHandler.h"

#include <exception>
#include <vector>

#include "net/Connection.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFile.h"
#include "base/RequestDocument.h"
#include "member/BaseMember.h"
#include "member/Response.h"

namespace {

// The optional channel at position: its integer, or the hotel card's -1
// when the child is absent or holds no integer.
int OptionalChannel(const std::vector<pugi::xml_node>& children,
                    int position) {
  if (position >= static_cast<int>(children.size()))
    return kHotelMemberCardChannel;
  int channel = 0;
  return TryParseIniInteger(ChildValue(children, position), channel)
             ? channel
             : kHotelMemberCardChannel;
}

// The read flag: true exactly for the integer 1; a text that is no integer
// makes the request malformed.
bool ReadFlag(const std::string& text) {
  int flag = 0;
  if (!TryParseIniInteger(text, flag))
    throw EConvertError("'" + text + "' is not a valid integer value");
  return flag == 1;
}

// A device call; a device that throws has failed (T's default), and what it
// said goes to the log.
template <typename T, typename Call>
T DeviceCall(const std::string& failureLine, Call call) {
  try {
    return call();
  } catch (const std::exception& failure) {
    WriteLog(failureLine + failure.what());
  } catch (...) {
    WriteLog(failureLine + "unknown error");
  }
  return T();
}

void WriteCard(const std::vector<pugi::xml_node>& children,
               member::TResponse& response) {
  // Position 0 is read, as the request must have it, but not used.
  ChildValue(children, 0);
  const std::string cardNo = ChildValue(children, 1);
  const std::string text2 = ChildValue(children, 2);
  const std::string text3 = ChildValue(children, 3);
  const std::string text4 = ChildValue(children, 4);
  const int channel = OptionalChannel(children, 5);

  const bool written = DeviceCall<bool>("写卡出错: ", [&] {
    return WriteMemberCardData(cardNo, text2, text3, text4, channel);
  });

  response.ResultCode = written ? "200" : "500";
  response.ResultMessage = written ? "写卡成功" : "写卡失败";
  response.CardNo = cardNo;
  WriteLog((written ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
}

void ReadCard(const std::vector<pugi::xml_node>& children,
              member::TResponse& response) {
  const bool flag = ReadFlag(ChildValue(children, 1));
  const int channel = OptionalChannel(children, 2);

  const TMemberCardData data = DeviceCall<TMemberCardData>(
      "读卡出错: ", [&] { return ReadMemberCardData(flag, channel); });

  if (!data.Read) {
    response.ResultCode = "500";
    response.ResultMessage = "读卡失败";
    WriteLog("读卡失败");
    return;
  }
  response.ResultCode = "200";
  response.ResultMessage = "读卡成功";
  response.CardNo = FilterCardNo(data.CardNo);
  response.ExpireDate = data.ExpireDate;
  response.GuestName = data.GuestName;
  response.Score = data.Score;
  response.Password = data.Password;
  WriteLog("读卡成功，卡号为：" + response.CardNo);
}

}  // namespace

std::string FilterCardNo(const std::string& cardNo) {
  std::string kept;
  for (char c : cardNo)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
        (c >= 'a' && c <= 'z'))
      kept += c;
  return kept;
}

void TMemberMessageHandler::HandleMessage(TConnection& connection,
                                          const std::string& message) {
  (void)InfoMemo;
  WriteLog("收到消息: \r\n" + message);

  member::TResponse response;
  pugi::xml_document document;
  const pugi::xml_node root = LoadRequestDocument(document, message);
  const std::string type = RequestType(root);
  if (type == "WriteMemberCard") {
    WriteCard(PositionalChildren(root), response);
  } else if (type == "ReadMemberCard") {
    ReadCard(PositionalChildren(root), response);
  } else {
    return;
  }
  SendReply(connection, response.ToXml());
}
