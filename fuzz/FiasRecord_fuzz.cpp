// The FIAS link's input: the bytes the PMS's interface program sends, cut
// into records by the framer (in reads of the sizes the input's first byte
// picks), each record parsed as a single-byte and as a GBK site would, and
// every key record planned and answered as the gateway does (the answer to
// a planned job as if lockbridge had replied 200 with a card number taken
// from the record).
#include <string>

#include "core/DateTime.h"
#include "core/Utf8.h"
#include "fias/CodePage.h"
#include "fias/FiasFramer.h"
#include "fias/FiasRecord.h"
#include "fias/KeyRecordHandler.h"
#include "fias/RoomMap.h"
#include "fuzz/FuzzEntry.h"

namespace {

void CheckFramed(const std::string& bytes) {
  if (bytes.find(kStx) != std::string::npos ||
      bytes.find(kEtx) != std::string::npos)
    FuzzFailure("an answer holds STX or ETX inside");
}

bool HasControlBytes(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// A double-byte lead without its second byte: only the last field of a
// record without its closing "|" can end so.
bool EndsWithLoneLead(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && c <= 0xFE) {
      if (i + 1 == text.size()) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

// Formatting a parsed record gives it back, but for the bytes the writer
// blanks.
void CheckRoundTrip(const TFiasRecord& record, bool doubleByte) {
  const std::string body = FormatFiasRecord(record, doubleByte);
  CheckFramed(body);
  const auto back = ParseFiasRecord(body, doubleByte);
  if (!back) FuzzFailure("a formatted record does not parse");
  if (back->Id != record.Id) FuzzFailure("record id changed on the way back");
  bool clean = true;
  for (const auto& field : record.Fields)
    clean = clean && !HasControlBytes(field.first + field.second) &&
            !(doubleByte && EndsWithLoneLead(field.first + field.second));
  if (clean && back->Fields != record.Fields)
    FuzzFailure("fields changed on the way back");
}

void CheckAnswer(const TFiasRecord& answer, const TCodePage& codePage) {
  CheckFramed(FormatFiasRecord(answer, codePage.DoubleByte()));
  if (answer.Get("CT").size() > kMaxClearTextBytes)
    FuzzFailure("clear text over 40 bytes");
  if (!answer.Has("KC") || !answer.Has("WS") || !answer.Has("G#"))
    FuzzFailure("an answer does not echo KC, WS and G#");
}

void Serve(const TFiasRecord& record, const TKeyRecordHandler& handler,
           const TCodePage& codePage) {
  if (!TKeyRecordHandler::IsKeyRecord(record.Id)) return;
  const TDateTime now = EncodeDateTime({2026, 12, 15, 12, 0, 0, 0});
  const TKeyPlan plan = handler.Plan(record, now);
  if (plan.Job.has_value() == plan.Answer.has_value())
    FuzzFailure("a key record is not planned exactly one way");
  if (plan.Answer) {
    CheckAnswer(*plan.Answer, codePage);
    return;
  }
  if (!IsServerText(plan.Job->DoorRequest))
    FuzzFailure("a lockbridge request is not text lockbridge takes");
  TExchangeResult result;
  result.Ok = true;
  result.Reply = "<ResultCode>200</ResultCode><ResultMessage>" +
                 record.Get("CT") + "</ResultMessage><CardNo>" +
                 record.Get("$2") + "</CardNo>";
  CheckAnswer(handler.Answer(*plan.Job, result, now), codePage);
  result.Reply = "<ResultCode>500</ResultCode><ResultMessage>" +
                 codePage.ToUtf8(record.Get("GN")) + "</ResultMessage>";
  CheckAnswer(handler.Answer(*plan.Job, result, now), codePage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TCodePage utf8("UTF-8"), gbk("GBK");
  static TFiasSettings settings = [] {
    TFiasSettings s;
    s.DefaultCoder = {"127.0.0.1", 8886};
    s.KeyCoders["1"] = {"127.0.0.1", 8886};
    s.KeyCoders["2"] = {"::1", 8887};
    return s;
  }();
  static const TRoomMap rooms = [] {
    TRoomMap map("1", 2);
    map.AddEntry("A12", "2", "1", "12");
    return map;
  }();
  static const TKeyRecordHandler utf8Handler(settings, rooms, utf8);
  static const TKeyRecordHandler gbkHandler(settings, rooms, gbk);

  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  TFiasFramer framer(512);
  TFramerOutput out;
  for (size_t at = 1; at < size; at += chunk)
    framer.Feed(reinterpret_cast<const char*>(data) + at,
                std::min(chunk, size - at), out);
  for (const std::string& body : out.Records) {
    if (body.size() > 512) FuzzFailure("a record over the limit came through");
    CheckFramed(body);
    for (bool doubleByte : {false, true}) {
      const auto record = ParseFiasRecord(body, doubleByte);
      if (!record) continue;
      CheckRoundTrip(*record, doubleByte);
      Serve(*record, doubleByte ? gbkHandler : utf8Handler,
            doubleByte ? gbk : utf8);
    }
  }
  return 0;
}
