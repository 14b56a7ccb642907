/*
 * Carries cards between the encoder library and the form's fields, and turns result codes into the
 * Chinese texts shown to the user. Reading goes from ReadCard, which returns code, number and
 * text, to ShowCardIn, which cuts the text into fields; WriteCard goes the other way through
 * CardTextFor. The card and port methods share the one IcDll object, while the settings come from
 * the ini file.
 */
#include "issuertest/CardIssuer.h"

#include "base/IniFile.h"
#include "encoder/CardText.h"
#include "encoder/IcDll.h"
#include "issuertest/CardTime.h"

namespace {

const char kSection[] = "sys";

// The texts the encoder's result codes have always been shown with; the
// codes 1 to 5 mean the same for every operation.
const char* CommonMessage(uint8_t code) {
  // Null leaves the wording to the caller. Code 2 is such a case: reading and writing call the
  // card illegal, cancelling says it is not a guest card.
  switch (code) {
    case 1: return "无卡";
    case 3: return "密码错误";
    case 4: return "串口通信错误";
    case 5: return "授权码不相等";
    default: return nullptr;
  }
}

// Positions first to first + count - 1 (1-based) of text, or what stands of
// them.
std::string Positions(const std::string& text, size_t first, size_t count) {
  // With first 7 and count 3, a text of 8 characters gives its last two and one of 6 gives none.
  // The check is needed because substr throws when it starts beyond the end.
  return first - 1 < text.size() ? text.substr(first - 1, count) : std::string();
}

}  // namespace

TCardIssuer::TCardIssuer(std::string iniFileName)
    : FIniFileName(std::move(iniFileName)) {}

std::string TCardIssuer::Caption() const {
  return TIniFile(FIniFileName)
      .ReadString(kSection, "caption", "AmbrinDelto发卡机接口");
}

int TCardIssuer::Port() const {
  return TIniFile(FIniFileName).ReadInteger(kSection, "port", 1);
}

std::string TCardIssuer::OpenPort() {
  const uint8_t code = IcDll.OpenPort(Port());
  if (code == 0) IcDll.Beep();
  return code == 1 ? "系统路径不正确" : "";
}

void TCardIssuer::ClosePort() { IcDll.ClosePort(); }

TCardRead TCardIssuer::ReadCard() {
  TCardBuffer buffer;
  TCardRead read;
  read.Code = IcDll.ReadCard(buffer.Data(), kCardTextCapacity, &read.Number);
  // The text is taken only on success; Number is kept for other codes too, as ShowCardIn needs it
  // for code 7.
  if (read.Code == 0) read.Text = buffer.Text();
  return read;
}

std::string TCardIssuer::ReadCardMessage(uint8_t code) {
  if (const char* common = CommonMessage(code)) return common;
  switch (code) {
    case 0: return "读卡成功";
    case 2: return "非法卡";
    case 7: return "是新卡";
    case 9: return "不是客人卡";
    default: return "读卡错误";
  }
}

void TCardIssuer::ShowCardIn(const TCardRead& read, TIssuerFields& fields) {
  // A new card has a number but no text to cut up, so the other fields keep their values.
  if (read.Code == 7) fields.CardNo = std::to_string(read.Number);
  if (read.Code != 0) return;
  // The text holds building, floor and room in three characters each, then start and end in ten
  // each: 001002003 gives building 001, floor 002, room 003.
  fields.Room = Positions(read.Text, 7, 3);
  fields.Building = Positions(read.Text, 1, 3);
  fields.Floor = Positions(read.Text, 4, 3);
  fields.CardNo = std::to_string(read.Number);
  fields.Start = ParseCardTime(Positions(read.Text, 10, 10));
  fields.End = ParseCardTime(Positions(read.Text, 20, 10));
}

std::string TCardIssuer::CardTextFor(const TIssuerFields& fields) {
  return BuildCardText(ParseRoomCode(fields.Building),
                       ParseRoomCode(fields.Floor), ParseRoomCode(fields.Room),
                       fields.Start, fields.End);
}

std::string TCardIssuer::WriteCard(const TIssuerFields& fields) {
  TCardBuffer buffer;
  buffer.SetText(CardTextFor(fields));
  const uint8_t code = IcDll.IssueCard(buffer.Data(), 0);
  if (const char* common = CommonMessage(code)) return common;
  switch (code) {
    case 0: return "写卡成功";
    case 2: return "非法卡";
    case 6: return "不是新卡";
    default: return "写卡错误";
  }
}

std::string TCardIssuer::CancelCard() {
  const uint8_t code = IcDll.CancelCard();
  if (const char* common = CommonMessage(code)) return common;
  switch (code) {
    case 0: return "注销卡成功";
    case 2: return "不是客人卡";
    // The number is added for codes without a text of their own, so 8 ends the message with "8".
    default: return "注销卡错误" + std::to_string(code);
  }
}
