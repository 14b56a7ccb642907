// What a key record from the PMS asks of lockbridge, and the answer the
// desk gets: KR N a new card (IssueCard), KR D a copy, KZ a card read
// (answered as a KZ naming the room), KD a check-out (OK, or an erase when
// the setting asks for it). Whatever lockbridge cannot do (one-shot keys,
// room moves, several keys in one record) and whatever names no room or
// coder is answered UR at once, before any encoder work. An answer echoes
// those of KC, WS and G# that the request carried; its clear text (CT) is
// English ASCII that tells the clerk what to do, at most 40 characters.
// Records come and go as UTF-8 (see DecodeFiasRecord): no code page here.
// Thread contract: any thread may plan and answer at once; the remembered
// room numbers guard themselves. The settings and room map must outlive it.
#pragma once

#include <optional>
#include <string>

#include "base/DateTime.h"
#include "doorclient/PmsExchange.h"
#include "fias/FiasRecord.h"
#include "fias/FiasSettings.h"
#include "fias/RoomSpellings.h"

class TRoomMap;

constexpr size_t kMaxClearTextBytes = 40;

// Work for the lockbridge of one coder.
struct TKeyJob {
  TFiasRecord Request;      // the key record as it came
  TCoderEndpoint Endpoint;  // the coder's lockbridge
  // The lockbridge request document (without its NUL); empty for a
  // check-out that needs no card operation.
  std::string DoorRequest;
  std::string Summary;  // for the log: "new key for room 2781 to …"
};

struct TKeyPlan {
  std::optional<TKeyJob> Job;        // lockbridge work, or
  std::optional<TFiasRecord> Answer; // the answer at once
};

class TKeyRecordHandler {
 public:
  TKeyRecordHandler(const TFiasSettings& settings, const TRoomMap& rooms);

  // True for the key records this gateway answers (KR, KD, KM, KZ).
  static bool IsKeyRecord(const std::string& id);
  // What a key record asks, for the log: "new key for room 203".
  static std::string Summary(const TFiasRecord& record);

  // now: the time of receipt, the start of a key whose record has no DA/TI.
  TKeyPlan Plan(const TFiasRecord& record, TDateTime now) const;
  // The answer once lockbridge replied, or did not.
  TFiasRecord Answer(const TKeyJob& job, const TExchangeResult& result,
                     TDateTime now) const;
  // The answer when the job could not be tried: busy coder, time used up
  // while waiting, gateway stopping.
  TFiasRecord Refusal(const TKeyJob& job, const std::string& status,
                      const std::string& clearText, TDateTime now) const;

 private:
  TFiasRecord AnswerRecord(const TFiasRecord& request,
                           const std::string& status,
                           const std::string& clearText, TDateTime now) const;
  TKeyPlan PlanKeyRequest(const TFiasRecord& record,
                          const TCoderEndpoint& endpoint, TDateTime now) const;
  TKeyPlan Unprocessable(const TFiasRecord& record, const std::string& why,
                         TDateTime now) const;
  TFiasRecord ReadAnswer(const TFiasRecord& request, int64_t cardNo,
                         TDateTime now) const;

  const TFiasSettings& FSettings;
  const TRoomMap& FRooms;
  // The room numbers of the keys made, as the PMS wrote them.
  mutable TRoomSpellings FSpellings;
};

// FIAS dates and times: "YYMMDD" (years 2000 to 2099), "HHMMSS", and the
// departure time as IFCs send it: "HH:MM", "HHMM", "HH:MM:SS" or "HHMMSS".
// Nothing when the text is not one or names no real date or time.
std::optional<TDateTime> ParseFiasDate(const std::string& text);
std::optional<TDateTime> ParseFiasTime(const std::string& text);
std::optional<TDateTime> ParseFiasClock(const std::string& text);

// Clear text for the desk: each character beyond printable ASCII becomes
// "?" (a code page such as CP1252 holds nothing else for sure), cut to
// kMaxClearTextBytes.
std::string DeskText(const std::string& text);
