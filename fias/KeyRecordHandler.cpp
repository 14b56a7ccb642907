#include "fias/KeyRecordHandler.h"

#include <cmath>

#include "core/Errors.h"
#include "doorclient/DoorReply.h"
#include "doorclient/DoorRequest.h"
#include "fias/CodePage.h"
#include "fias/RoomMap.h"

namespace {

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

int Digits(const std::string& text, size_t from) {
  return (text[from] - '0') * 10 + (text[from + 1] - '0');
}

std::optional<TDateTime> Encoded(const TDateTimeParts& parts) {
  try {
    return EncodeDateTime(parts);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// Text for lockbridge: control characters (a site may send CR or LF inside a
// name) become blanks, so the request stays one clean XML value.
std::string WithoutControls(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// The card number is the card text's floor (3 digits), room (3) and start
// (yymmddhhnn, 10): the floor and room are its leading digits.
void FloorAndRoomOf(int64_t cardNo, int& floor, int& room) {
  const int64_t codes = cardNo / 10000000000LL;  // floor * 1000 + room
  floor = static_cast<int>(codes / 1000);
  room = static_cast<int>(codes % 1000);
}

}  // namespace

std::optional<TDateTime> ParseFiasDate(const std::string& text) {
  if (text.size() != 6 || !AllDigits(text)) return std::nullopt;
  TDateTimeParts parts;
  parts.Year = 2000 + Digits(text, 0);
  parts.Month = Digits(text, 2);
  parts.Day = Digits(text, 4);
  return Encoded(parts);
}

std::optional<TDateTime> ParseFiasTime(const std::string& text) {
  if (text.size() != 6 || !AllDigits(text)) return std::nullopt;
  TDateTimeParts parts;
  parts.Hour = Digits(text, 0);
  parts.Minute = Digits(text, 2);
  parts.Second = Digits(text, 4);
  return Encoded(parts);
}

std::optional<TDateTime> ParseFiasClock(const std::string& text) {
  if (text.size() != 5 || text[2] != ':' || !AllDigits(text.substr(0, 2)) ||
      !AllDigits(text.substr(3)))
    return std::nullopt;
  TDateTimeParts parts;
  parts.Hour = Digits(text, 0);
  parts.Minute = Digits(text, 3);
  return Encoded(parts);
}

TKeyRecordHandler::TKeyRecordHandler(const TFiasSettings& settings,
                                     const TRoomMap& rooms,
                                     const TCodePage& codePage)
    : FSettings(settings), FRooms(rooms), FCodePage(codePage) {}

bool TKeyRecordHandler::IsKeyRecord(const std::string& id) {
  return id == "KR" || id == "KD" || id == "KM" || id == "KZ";
}

TFiasRecord TKeyRecordHandler::AnswerRecord(const TFiasRecord& request,
                                            const std::string& status,
                                            const std::string& clearText,
                                            TDateTime now) const {
  const bool read = request.Id == "KZ";
  TFiasRecord answer(read ? "KZ" : "KA");
  answer.Add("AS", status)
      .Add("CT", FCodePage.FromUtf8Cut(clearText, kMaxClearTextBytes))
      .Add("KC", request.Get("KC"))
      .Add("WS", request.Get("WS"))
      .Add("G#", request.Get("G#"))
      .Add("DA", FormatDateTime("yymmdd", now))
      .Add("TI", FormatDateTime("hhnnss", now));
  return answer;
}

TKeyPlan TKeyRecordHandler::Unprocessable(const TFiasRecord& record,
                                          const std::string& why,
                                          TDateTime now) const {
  return TKeyPlan{std::nullopt, AnswerRecord(record, "UR", why, now)};
}

TKeyPlan TKeyRecordHandler::Plan(const TFiasRecord& record,
                                 TDateTime now) const {
  if (record.Id == "KM")
    return Unprocessable(record, "Room move not supported: make new keys",
                         now);
  const std::string coder = record.Get("KC");
  TCoderEndpoint endpoint;
  if (!FSettings.EndpointOf(coder, endpoint))
    return Unprocessable(record, "Unknown key coder " + FCodePage.ToUtf8(coder),
                         now);

  if (record.Id == "KZ")
    return TKeyPlan{TKeyJob{record, endpoint, ReadCardRequest(), "key read"},
                    std::nullopt};

  const std::string roomNumber = record.Get("RN");
  const auto codes = FRooms.Find(roomNumber);
  if (record.Id == "KD") {
    if (!codes)
      return Unprocessable(
          record, "Unknown room " + FCodePage.ToUtf8(roomNumber), now);
    const bool erase = FSettings.EraseOnCheckOut;
    return TKeyPlan{
        TKeyJob{record, endpoint, erase ? EraseCardRequest() : "",
                "check-out of room " + FCodePage.ToUtf8(roomNumber) +
                    (erase ? ", key erased" : "")},
        std::nullopt};
  }
  return PlanKeyRequest(record, endpoint, now);
}

TKeyPlan TKeyRecordHandler::PlanKeyRequest(const TFiasRecord& record,
                                           const TCoderEndpoint& endpoint,
                                           TDateTime now) const {
  const std::string keyType = record.Get("KT");
  if (keyType == "O")
    return Unprocessable(record, "One-shot keys (KT O) not supported", now);
  if (keyType != "N" && keyType != "D")
    return Unprocessable(
        record, "Unknown key type \"" + FCodePage.ToUtf8(keyType) + "\"", now);
  const std::string count = record.Get("K#");
  if (!count.empty() && !AllDigits(count))
    return Unprocessable(record, "Key count K# is no number", now);
  if (!count.empty() && count.find_first_not_of('0') != std::string::npos &&
      (count.size() - count.find_first_not_of('0') > 1 ||
       count.back() > '1'))
    return Unprocessable(record, "One key per KR: K# must be 1", now);

  const std::string roomNumber = record.Get("RN");
  const auto codes = FRooms.Find(roomNumber);
  if (!codes)
    return Unprocessable(record,
                         "Unknown room " + FCodePage.ToUtf8(roomNumber), now);

  const auto departure = ParseFiasDate(record.Get("GD"));
  if (!departure)
    return Unprocessable(record, "Departure date GD missing or invalid", now);
  TDateTime checkOut = 0;
  if (record.Get("DT").empty()) {
    TDateTimeParts parts;
    parts.Hour = FSettings.CheckOutHour;
    parts.Minute = FSettings.CheckOutMinute;
    checkOut = EncodeDateTime(parts);
  } else if (const auto clock = ParseFiasClock(record.Get("DT"))) {
    checkOut = *clock;
  } else {
    return Unprocessable(record, "Departure time DT is not HH:MM", now);
  }
  const TDateTime end = *departure + checkOut;

  // The key starts when the PMS asked for it; without a valid DA/TI, now.
  TDateTime start = now;
  const auto date = ParseFiasDate(record.Get("DA"));
  const auto time = ParseFiasTime(record.Get("TI"));
  if (date && time) start = *date + *time;
  if (end <= start)
    return Unprocessable(record, "Departure is not after the key's start",
                         now);

  TIssueCardArgs args;
  args.RegisterId = WithoutControls(FCodePage.ToUtf8(record.Get("G#")));
  args.BuildingCode = codes->Building;
  args.FloorCode = codes->Floor;
  args.RoomCode = codes->Room;
  args.GuestName = WithoutControls(FCodePage.ToUtf8(record.Get("GN")));
  args.StartDate = FormatDateTime("yyyy-mm-dd", start);
  args.StartTime = FormatDateTime("hh:nn:ss", start);
  args.EndDate = FormatDateTime("yyyy-mm-dd", end);
  args.EndTime = FormatDateTime("hh:nn:ss", end);
  args.IsCopy = keyType == "D";
  return TKeyPlan{
      TKeyJob{record, endpoint, IssueCardRequest(args),
              "room " + FCodePage.ToUtf8(roomNumber) +
                  (args.IsCopy ? " copy key" : " new key") + " to " +
                  args.EndDate + " " + args.EndTime},
      std::nullopt};
}

TFiasRecord TKeyRecordHandler::Refusal(const TKeyJob& job,
                                       const std::string& status,
                                       const std::string& clearText,
                                       TDateTime now) const {
  return AnswerRecord(job.Request, status, clearText, now);
}

TFiasRecord TKeyRecordHandler::Answer(const TKeyJob& job,
                                      const TExchangeResult& result,
                                      TDateTime now) const {
  const TFiasRecord& request = job.Request;
  if (job.DoorRequest.empty())
    return AnswerRecord(request, "OK", "Checked out", now);
  const std::string coder = "coder " + FCodePage.ToUtf8(request.Get("KC"));
  if (!result.Ok) {
    // Unreachable: nothing was sent, the clerk may simply retry. Silent: the
    // card may have been written; the clerk checks it before trying again.
    if (result.Failure == TExchangeFailure::Unreachable)
      return AnswerRecord(request, "RY", "Key " + coder + " unreachable", now);
    return AnswerRecord(request, "RY", "No answer from " + coder + ": check key",
                        now);
  }
  const TDoorReply reply = ParseDoorReply(result.Reply);
  const std::string why = " (" + reply.ResultMessage + ")";
  if (request.Id == "KZ") {
    if (!reply.Succeeded())
      return AnswerRecord(request, "RY", "No key read" + why, now);
    int floor = 0, room = 0;
    FloorAndRoomOf(reply.CardNo, floor, room);
    const std::string roomNumber = FRooms.RoomNumberOf(floor, room);
    if (roomNumber.empty())
      return AnswerRecord(request, "NG",
                          "Key opens no known room (floor " +
                              std::to_string(floor) + " room " +
                              std::to_string(room) + ")",
                          now);
    TFiasRecord answer = AnswerRecord(request, "OK", "Key read OK", now);
    answer.Add("RN", roomNumber);
    return answer;
  }
  if (request.Id == "KD") {
    return reply.Succeeded()
               ? AnswerRecord(request, "OK", "Checked out, key erased", now)
               : AnswerRecord(request, "RY", "Key not erased" + why, now);
  }
  return reply.Succeeded()
             ? AnswerRecord(request, "OK", "Key made", now)
             : AnswerRecord(request, "RY", "Key not made" + why, now);
}
