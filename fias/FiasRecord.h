// One FIAS record: a two-character record id and its fields, each a
// two-character field id and a value ("KR|RN2781|KTN|"). Values are kept as
// the bytes of the site's code page; only the texts that cross to
// lockbridge or to the desk are converted (see TCodePage), so every echoed
// value goes back exactly as it came.
// Thread contract: plain values, no shared state.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

class TFiasRecord {
 public:
  TFiasRecord() = default;
  explicit TFiasRecord(std::string id) : Id(std::move(id)) {}

  std::string Id;
  // In the order received or added; a field may repeat, the first counts.
  std::vector<std::pair<std::string, std::string>> Fields;

  bool Has(const std::string& fieldId) const;
  // The first value of the field, empty when the record has none.
  std::string Get(const std::string& fieldId) const;
  TFiasRecord& Add(const std::string& fieldId, const std::string& value);
};

// A record's bytes between STX and ETX. In a double-byte code page (GBK and
// its kin) a byte from 0x81 to 0xFE starts a two-byte character whose
// second byte may be 0x7C, so such a byte never ends a field. Nothing when
// the bytes do not start with a record id of two printable ASCII
// characters followed by "|" (or ending there); fields shorter than their
// two-character id are skipped.
std::optional<TFiasRecord> ParseFiasRecord(const std::string& body,
                                           bool doubleByte);

// "KA|ASOK|KC1|" with every byte that would break the framing in a value
// or id ("|", bytes below 0x20, 0x7F) written as a blank; the second byte
// of a double-byte character is left alone.
std::string FormatFiasRecord(const TFiasRecord& record, bool doubleByte);

// STX + body + ETX.
std::string FrameFiasRecord(const std::string& body);
