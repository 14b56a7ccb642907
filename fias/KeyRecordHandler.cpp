/*
 * Translates key records into lockbridge requests and the results back into answers for the desk.
 * Plan checks a record and yields either a job or an immediate UR answer; PlanKeyRequest does the
 * longer checks for a new or copied key. When the job has been tried, Answer turns the exchange
 * result into a status and clear text, and Refusal does so for a job that was not tried. All
 * answers are built by AnswerRecord. The one state that changes is FSpellings: Answer fills it
 * after a key is made, and ReadAnswer uses it to name the room of a card read later.
 */
#include "fias/KeyRecordHandler.h"

#include <cmath>

#include "base/Errors.h"
#include "base/LogFile.h"
#include "base/Utf8.h"
#include "doorclient/DoorReply.h"
#include "doorclient/DoorRequest.h"
#include "fias/RoomMap.h"

namespace {

// False for empty text, so a missing field does not pass as a number.
bool AllDigits(const std::string& text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads two characters without checking them: the caller has made sure that both exist and are
// digits.
int Digits(const std::string& text, size_t from) {
  return (text[from] - '0') * 10 + (text[from + 1] - '0');
}

// Leaves the calendar and clock limits to EncodeDateTime: a month 13 or an hour 25 comes back as
// nothing instead of an exception.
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
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, count as
  // below 0x20 and be blanked.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

// The card number is the card text's floor (3 digits), room (3) and start
// (yymmddhhnn, 10): the floor and room are its leading digits.
void FloorAndRoomOf(int64_t cardNo, int& floor, int& room) {
  // Card number 20812607151401 gives codes 2081, hence floor 2 and room 81. Leading zeros of the
  // floor are lost in the number, which does not disturb the division.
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

// The date parts keep their defaults. PlanKeyRequest adds the result to a date, so those defaults
// must encode to day zero.
std::optional<TDateTime> ParseFiasTime(const std::string& text) {
  if (text.size() != 6 || !AllDigits(text)) return std::nullopt;
  TDateTimeParts parts;
  parts.Hour = Digits(text, 0);
  parts.Minute = Digits(text, 2);
  parts.Second = Digits(text, 4);
  return Encoded(parts);
}

std::optional<TDateTime> ParseFiasClock(const std::string& text) {
  // Without the colons: HHMM or HHMMSS.
  std::string digits = text;
  // "11:30" becomes "1130" and "11:30:15" becomes "113015". Five or eight characters without the
  // colons in place are refused here, before substr drops anything.
  if (text.size() == 5 || text.size() == 8) {
    if (text[2] != ':' || (text.size() == 8 && text[5] != ':'))
      return std::nullopt;
    digits = text.substr(0, 2) + text.substr(3, 2) +
             (text.size() == 8 ? text.substr(6) : "");
  }
  if ((digits.size() != 4 && digits.size() != 6) || !AllDigits(digits))
    return std::nullopt;
  TDateTimeParts parts;
  parts.Hour = Digits(digits, 0);
  parts.Minute = Digits(digits, 2);
  if (digits.size() == 6) parts.Second = Digits(digits, 4);
  return Encoded(parts);
}

std::string DeskText(const std::string& text) {
  std::string out;
  // Each turn adds exactly one byte, so the limit checked here also counts characters: "Zoë"
  // becomes "Zo?", the two bytes of "ë" giving one "?".
  for (size_t i = 0; i < text.size() && out.size() < kMaxClearTextBytes;
       ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // One "?" for the character: skip its continuation bytes.
      while (i + 1 < text.size() &&
             (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
        ++i;
      out += '?';
    } else {
      out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
  }
  return out;
}

TKeyRecordHandler::TKeyRecordHandler(const TFiasSettings& settings,
                                     const TRoomMap& rooms)
    : FSettings(settings), FRooms(rooms) {}

bool TKeyRecordHandler::IsKeyRecord(const std::string& id) {
  return id == "KR" || id == "KD" || id == "KM" || id == "KZ";
}

// Values from the PMS pass through WithoutControls, so a line break in a field cannot split the
// log line. A KR with a type other than N or D is still described, its type in quotes.
std::string TKeyRecordHandler::Summary(const TFiasRecord& record) {
  const std::string room = "room " + WithoutControls(record.Get("RN"));
  if (record.Id == "KZ")
    return "key read on coder " + WithoutControls(record.Get("KC"));
  if (record.Id == "KD") return "check-out of " + room;
  if (record.Id == "KM") return "key change for " + room;
  const std::string type = record.Get("KT");
  if (type == "N") return "new key for " + room;
  if (type == "D") return "copy key for " + room;
  return "key of type \"" + WithoutControls(type) + "\" for " + room;
}

// A KZ is answered by a KZ, the other requests by a KA. The clear text is cleaned and cut here, so
// callers may put raw field values into it.
TFiasRecord TKeyRecordHandler::AnswerRecord(const TFiasRecord& request,
                                            const std::string& status,
                                            const std::string& clearText,
                                            TDateTime now) const {
  const bool read = request.Id == "KZ";
  TFiasRecord answer(read ? "KZ" : "KA");
  answer.Add("AS", status).Add("CT", DeskText(clearText));
  // Only what the request carried: an empty G# reads as a number to some
  // PMSs, and matches the wrong answer in others.
  for (const char* echoed : {"KC", "WS", "G#"})
    if (request.Has(echoed)) answer.Add(echoed, request.Get(echoed));
  answer.Add("DA", FormatDateTime("yymmdd", now))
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
  // Comes before the coder lookup: a room move is refused for what it is, even when its coder is
  // unknown too.
  if (record.Id == "KM")
    return Unprocessable(record, "Room moves not served: make new keys",
                         now);
  const std::string coder = record.Get("KC");
  TCoderEndpoint endpoint;
  // Decides the endpoint for all the jobs below; the dispatcher later looks up its queue by this
  // same value.
  if (!FSettings.EndpointOf(coder, endpoint))
    return Unprocessable(record, "Unknown key coder " + coder, now);

  // Reading a card needs no room from the PMS, so this returns before RN is looked at.
  if (record.Id == "KZ")
    return TKeyPlan{
        TKeyJob{record, endpoint, ReadCardRequest(), Summary(record)},
        std::nullopt};

  const std::string roomNumber = record.Get("RN");
  const auto codes = FRooms.Find(roomNumber);
  if (record.Id == "KD") {
    if (!codes) return Unprocessable(record, "Unknown room " + roomNumber, now);
    const bool erase = FSettings.EraseOnCheckOut;
    // With EraseOnCheckOut off the request stays empty: the job still goes through the queue, but
    // Answer reports the check-out without any exchange.
    return TKeyPlan{
        TKeyJob{record, endpoint, erase ? EraseCardRequest() : "",
                Summary(record) + (erase ? ", key erased" : "")},
        std::nullopt};
  }
  // Whatever is not KM, KZ or KD is planned as a key request, so callers should pass only records
  // that IsKeyRecord accepts.
  return PlanKeyRequest(record, endpoint, now);
}

TKeyPlan TKeyRecordHandler::PlanKeyRequest(const TFiasRecord& record,
                                           const TCoderEndpoint& endpoint,
                                           TDateTime now) const {
  const std::string keyType = record.Get("KT");
  if (keyType == "O")
    return Unprocessable(record, "One-shot keys (KT O) not supported", now);
  if (keyType != "N" && keyType != "D")
    return Unprocessable(record, "Unknown key type \"" + keyType + "\"", now);
  const std::string count = record.Get("K#");
  if (!count.empty() && !AllDigits(count))
    return Unprocessable(record, "Key count K# is no number", now);
  // Compares text instead of converting, so a long row of digits cannot overflow. Leading zeros
  // are skipped: "01" leaves the single digit "1" and passes, "10" leaves two digits and "2" is
  // above "1", so both are refused. An absent K#, or one of zeros only, passes as well.
  if (!count.empty() && count.find_first_not_of('0') != std::string::npos &&
      (count.size() - count.find_first_not_of('0') > 1 ||
       count.back() > '1'))
    return Unprocessable(record, "One key per KR: K# must be 1", now);

  const std::string roomNumber = record.Get("RN");
  const auto codes = FRooms.Find(roomNumber);
  if (!codes)
    return Unprocessable(record, "Unknown room " + roomNumber, now);

  const auto departure = ParseFiasDate(record.Get("GD"));
  if (!departure)
    return Unprocessable(record, "Departure date GD missing or invalid", now);
  TDateTime checkOut = 0;
  // An absent and an empty DT are alike here and take the configured time. A DT that is present
  // but unreadable is refused rather than replaced by it, since the key would end at a time the
  // desk did not ask for.
  if (record.Get("DT").empty()) {
    TDateTimeParts parts;
    parts.Hour = FSettings.CheckOutHour;
    parts.Minute = FSettings.CheckOutMinute;
    checkOut = EncodeDateTime(parts);
  } else if (const auto clock = ParseFiasClock(record.Get("DT"))) {
    checkOut = *clock;
  } else {
    return Unprocessable(record, "Departure time DT: use HH:MM or HHMMSS",
                         now);
  }
  // Date and time of day are encoded apart and added: GD 260718 with DT 11:30 ends the key on
  // 2026-07-18 at 11:30.
  const TDateTime end = *departure + checkOut;

  // The key starts when the PMS asked for it; without a valid DA/TI, now.
  TDateTime start = now;
  const auto date = ParseFiasDate(record.Get("DA"));
  const auto time = ParseFiasTime(record.Get("TI"));
  // Both must be valid: a date without a time, or the reverse, is ignored and the time of receipt
  // stands.
  if (date && time) start = *date + *time;
  // An end equal to the start is refused too, as such a key would have no period in which to open
  // the door.
  if (end <= start)
    return Unprocessable(record, "Departure is not after the key's start",
                         now);

  // lockbridge takes characters of the Basic Multilingual Plane only: an
  // emoji or a CJK Extension B character in a name goes as a stand-in, so
  // the key is made all the same.
  size_t replacedInId = 0, replacedInName = 0;
  TIssueCardArgs args;
  args.RegisterId =
      ToServerText(WithoutControls(record.Get("G#")), replacedInId);
  args.BuildingCode = codes->Building;
  args.FloorCode = codes->Floor;
  args.RoomCode = codes->Room;
  args.GuestName =
      ToServerText(WithoutControls(record.Get("GN")), replacedInName);
  if (replacedInId + replacedInName > 0)
    WriteLog("FIAS: " + Summary(record) + ": " +
             std::to_string(replacedInId + replacedInName) +
             " character(s) of G# or GN beyond what lockbridge takes sent "
             "as U+FFFD");
  args.StartDate = FormatDateTime("yyyy-mm-dd", start);
  args.StartTime = FormatDateTime("hh:nn:ss", start);
  args.EndDate = FormatDateTime("yyyy-mm-dd", end);
  args.EndTime = FormatDateTime("hh:nn:ss", end);
  // The type was limited to N and D at the top, so what is not a copy is a new key.
  args.IsCopy = keyType == "D";
  return TKeyPlan{
      TKeyJob{record, endpoint, IssueCardRequest(args),
              Summary(record) + " to " + args.EndDate + " " + args.EndTime},
      std::nullopt};
}

// Builds the answer from the job's stored request, so it echoes the same KC, WS and G# as a
// regular answer.
TFiasRecord TKeyRecordHandler::Refusal(const TKeyJob& job,
                                       const std::string& status,
                                       const std::string& clearText,
                                       TDateTime now) const {
  return AnswerRecord(job.Request, status, clearText, now);
}

TFiasRecord TKeyRecordHandler::ReadAnswer(const TFiasRecord& request,
                                          int64_t cardNo,
                                          TDateTime now) const {
  int floor = 0, room = 0;
  FloorAndRoomOf(cardNo, floor, room);
  // As the PMS wrote it for the last key made here, else the table's entry,
  // else the rule's number.
  std::string roomNumber;
  const auto f = NormalRoomCode(std::to_string(floor)),
             r = NormalRoomCode(std::to_string(room));
  // Both codes must normalise before the remembered numbers are asked; otherwise the room map
  // decides. The card number yields no building, so either lookup goes by floor and room alone.
  if (f && r) roomNumber = FSpellings.NumberOf(*f, *r);
  if (roomNumber.empty()) roomNumber = FRooms.RoomNumberOf(floor, room);
  if (roomNumber.empty())
    return AnswerRecord(request, "NG",
                        "Key of no known room: floor " +
                            std::to_string(floor) + " room " +
                            std::to_string(room),
                        now);
  TFiasRecord answer = AnswerRecord(request, "OK", "Key read OK", now);
  // RN is added only when a room was found; the NG answer above names floor and room in its text
  // instead.
  answer.Add("RN", roomNumber);
  return answer;
}

TFiasRecord TKeyRecordHandler::Answer(const TKeyJob& job,
                                      const TExchangeResult& result,
                                      TDateTime now) const {
  const TFiasRecord& request = job.Request;
  // Must come first: such a job has no reply to parse, and an empty one would be judged as a
  // failed card operation.
  if (job.DoorRequest.empty())
    return AnswerRecord(request, "OK", "Checked out", now);
  const std::string coder = "coder " + request.Get("KC");
  if (!result.Ok) {
    // Unreachable: nothing was sent, the clerk may simply retry. Silent: the
    // card may have been written; the clerk checks it before trying again.
    if (result.Failure == TExchangeFailure::Unreachable)
      return AnswerRecord(request, "RY",
                          "Key " + coder + " unreachable: try again", now);
    // Covers the failures other than Unreachable. The request may have reached lockbridge, so the
    // text asks for a check of the key and not for a plain retry.
    return AnswerRecord(request, "RY", "No answer from " + coder + ": check key",
                        now);
  }
  // lockbridge's own reason (Chinese, and the same for an empty coder and
  // an encoder fault) stays in the log; the desk is told what to do.
  const TDoorReply reply = ParseDoorReply(result.Reply);
  // The coder id stands last, so the cut at 40 bytes falls on it and not on the instruction: "Key
  // not made: check card on coder " takes 34 bytes and leaves 6 for the id.
  const std::string check = ": check card on " + coder;
  if (request.Id == "KZ")
    return reply.Succeeded() ? ReadAnswer(request, reply.CardNo, now)
                             : AnswerRecord(request, "RY",
                                            "No key read" + check, now);
  if (request.Id == "KD")
    return reply.Succeeded()
               ? AnswerRecord(request, "OK", "Checked out, key erased", now)
               : AnswerRecord(request, "RY", "Key not erased" + check, now);
  // KZ and KD have returned by now, so this is the result of a new or copied key.
  if (!reply.Succeeded())
    return AnswerRecord(request, "RY", "Key not made" + check, now);
  // The job does not carry the room's codes, so they are looked up again. Remembering waits for
  // success, so a failed attempt leaves the remembered spelling as it was.
  if (const auto codes = FRooms.Find(request.Get("RN")))
    FSpellings.Remember(*codes, request.Get("RN"));
  return AnswerRecord(request, "OK", "Key made", now);
}
