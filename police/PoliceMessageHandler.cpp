#include "police/PoliceMessageHandler.h"

#include <exception>

#include "net/Connection.h"
#include "base/LogFile.h"
#include "police/BasePolice.h"

std::string PoliceResponseXml(const std::string& guestXml) {
  return "<PoliceResponse>" + guestXml + "</PoliceResponse>";
}

void TPoliceMessageHandler::HandleMessage(TConnection& connection,
                                          const std::string& message) {
  (void)InfoMemo;
  WriteLog("收到消息: \r\n" + message);

  std::string guestXml;
  try {
    // No provider answers as a provider without a current guest.
    guestXml = CurrentGuestXml().value_or(std::string());
  } catch (const std::exception& failure) {
    // Whether the provider failed or its record cannot be written, the PMS
    // gets nothing rather than a wrong or empty guest.
    WriteLog(std::string("取客人信息失败: ") + failure.what());
    return;
  } catch (...) {
    WriteLog("取客人信息失败: unknown error");
    return;
  }

  const std::string reply = PoliceResponseXml(guestXml);
  WriteLog("返回结果: \r\n" + reply);
  SendReply(connection, reply);
}
