// The FIAS link's input: the bytes the PMS's interface program sends, cut
// into records by the framer (in reads of the sizes the input's first byte
// picks), each record decoded as a UTF-8 and as a GBK site would, and every
// key record planned and answered as the gateway does (the answer to a
// planned job as if lockbridge had replied 200 with a card number taken
// from the record), the answer encoded as it leaves.
#include <string>

#include "base/DateTime.h"
#include "base/Utf8.h"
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

// Formatting a parsed record gives it back, but for the bytes the writer
// blanks; what it wrote once it writes again unchanged.
void CheckRoundTrip(const TFiasRecord& record, bool doubleByte) {
  const std::string body = FormatFiasRecord(record, doubleByte);
  CheckFramed(body);
  const auto back = ParseFiasRecord(body, doubleByte);
  if (!back) FuzzFailure("a formatted record does not parse");
  if (back->Id != record.Id) FuzzFailure("record id changed on the way back");
  if (FormatFiasRecord(*back, doubleByte) != body)
    FuzzFailure("a formatted record formats differently once parsed");
  bool clean = !doubleByte;
  for (const auto& field : record.Fields)
    clean = clean && !HasControlBytes(field.first + field.second);
  if (clean && back->Fields != record.Fields)
    FuzzFailure("fields changed on the way back");
}

void CheckAnswer(const TFiasRecord& request, const TFiasRecord& answer,
                 const TCodePage& codePage) {
  CheckFramed(EncodeFiasRecord(answer, codePage));
  const std::string clearText = answer.Get("CT");
  if (clearText.size() > kMaxClearTextBytes)
    FuzzFailure("clear text over 40 bytes");
  for (char c : clearText)
    if (c < 0x20 || c > 0x7E) FuzzFailure("clear text not printable ASCII");
  for (const char* echoed : {"KC", "WS", "G#"}) {
    if (answer.Has(echoed) != request.Has(echoed))
      FuzzFailure("an answer does not echo exactly the KC, WS and G# given");
    if (answer.Get(echoed) != request.Get(echoed))
      FuzzFailure("an echoed field changed");
  }
}

void Serve(const TFiasRecord& record, const TKeyRecordHandler& handler,
           const TCodePage& codePage) {
  if (!TKeyRecordHandler::IsKeyRecord(record.Id)) return;
  const TDateTime now = EncodeDateTime({2026, 12, 15, 12, 0, 0, 0});
  const TKeyPlan plan = handler.Plan(record, now);
  if (plan.Job.has_value() == plan.Answer.has_value())
    FuzzFailure("a key record is not planned exactly one way");
  if (plan.Answer) {
    CheckAnswer(record, *plan.Answer, codePage);
    return;
  }
  if (!IsServerText(plan.Job->DoorRequest))
    FuzzFailure("a lockbridge request is not text lockbridge takes");
  TExchangeResult result;
  result.Ok = true;
  result.Reply = "<ResultCode>200</ResultCode><ResultMessage>" +
                 record.Get("CT") + "</ResultMessage><CardNo>" +
                 record.Get("$2") + "</CardNo>";
  CheckAnswer(record, handler.Answer(*plan.Job, result, now), codePage);
  result.Reply = "<ResultCode>500</ResultCode><ResultMessage>" +
                 record.Get("GN") + "</ResultMessage>";
  CheckAnswer(record, handler.Answer(*plan.Job, result, now), codePage);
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
  static const TKeyRecordHandler handler(settings, rooms);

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
    for (const TCodePage* codePage : {&utf8, &gbk}) {
      const bool doubleByte = codePage->DoubleByte();
      if (const auto bytes = ParseFiasRecord(body, doubleByte))
        CheckRoundTrip(*bytes, doubleByte);
      const auto record = DecodeFiasRecord(body, *codePage);
      if (!record) continue;
      for (const auto& field : record->Fields)
        if (EncodeReplyText(field.second) != field.second)
          FuzzFailure("a decoded field is not UTF-8");
      Serve(*record, handler, *codePage);
    }
  }
  return 0;
}
