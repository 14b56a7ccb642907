// What a key record from the PMS asks of lockbridge, and the answer the
// desk gets: KR N a new card (IssueCard), KR D a copy, KZ a card read
// (answered as a KZ naming the room), KD a check-out (OK, or an erase when
// the setting asks for it). Whatever lockbridge cannot do (one-shot keys,
// room moves, several keys in one record) and whatever names no room or
// coder is answered UR at once, before any encoder work. Every answer
// echoes KC, WS and G#; its clear text (CT) is in the site's code page, at
// most 40 bytes, cut between characters.
// Thread contract: immutable after construction; any thread may plan and
// answer at once. The settings, room map and code page must outlive it.
#pragma once

#include <optional>
#include <string>

#include "core/DateTime.h"
#include "doorclient/PmsExchange.h"
#include "fias/FiasRecord.h"
#include "fias/FiasSettings.h"

class TCodePage;
class TRoomMap;

constexpr size_t kMaxClearTextBytes = 40;

// Work for the lockbridge of one coder.
struct TKeyJob {
  TFiasRecord Request;      // the key record as it came
  TCoderEndpoint Endpoint;  // the coder's lockbridge
  // The lockbridge request document (without its NUL); empty for a
  // check-out that needs no card operation.
  std::string DoorRequest;
  std::string Summary;  // for the log: "room 2781 new key"
};

struct TKeyPlan {
  std::optional<TKeyJob> Job;        // lockbridge work, or
  std::optional<TFiasRecord> Answer; // the answer at once
};

class TKeyRecordHandler {
 public:
  TKeyRecordHandler(const TFiasSettings& settings, const TRoomMap& rooms,
                    const TCodePage& codePage);

  // True for the key records this gateway answers (KR, KD, KM, KZ).
  static bool IsKeyRecord(const std::string& id);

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

  const TFiasSettings& FSettings;
  const TRoomMap& FRooms;
  const TCodePage& FCodePage;
};

// FIAS dates and times: "YYMMDD" (years 2000 to 2099), "HHMMSS", "HH:MM".
// Nothing when the text is not one or names no real date or time.
std::optional<TDateTime> ParseFiasDate(const std::string& text);
std::optional<TDateTime> ParseFiasTime(const std::string& text);
std::optional<TDateTime> ParseFiasClock(const std::string& text);
