// One FIAS record: a two-character record id and its fields, each a
// two-character field id and a value ("KR|RN2781|KTN|"). On the wire the
// values are bytes of the site's code page; inside the gateway they are
// UTF-8: a record is split into fields on its bytes and each field decoded
// once where it enters (DecodeFiasRecord), and encoded once where it leaves
// (EncodeFiasRecord). ParseFiasRecord and FormatFiasRecord are the byte
// level beneath.
// Thread contract: plain values, no shared state.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

class TCodePage;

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
// second byte may be 0x7C ("|"); such a "|" ends the field only where the
// record ends or a field id (two capitals, digits, "#" or "$") follows it,
// so a text cut after a lead byte keeps to its field. Nothing when
// the bytes do not start with a record id of two printable ASCII
// characters followed by "|" (or ending there); fields shorter than their
// two-character id are skipped.
std::optional<TFiasRecord> ParseFiasRecord(const std::string& body,
                                           bool doubleByte);

// "KA|ASOK|KC1|" with every byte that would break the framing in a value
// or id ("|", bytes below 0x20, 0x7F) written as a blank; the second byte
// of a double-byte character is left alone.
std::string FormatFiasRecord(const TFiasRecord& record, bool doubleByte);

// The record of a body with every id and value decoded from the code page
// to UTF-8 (see TCodePage::ToUtf8); nothing as ParseFiasRecord.
std::optional<TFiasRecord> DecodeFiasRecord(const std::string& body,
                                            const TCodePage& codePage);
// The body of a UTF-8 record in the code page, written as FormatFiasRecord
// writes it.
std::string EncodeFiasRecord(const TFiasRecord& record,
                             const TCodePage& codePage);

// STX + body + ETX.
std::string FrameFiasRecord(const std::string& body);
