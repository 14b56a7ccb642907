#include "fias/FiasRecord.h"

namespace {

bool IsLeadByte(unsigned char c, bool doubleByte) {
  return doubleByte && c >= 0x81 && c <= 0xFE;
}

bool IsPrintableAscii(char c) { return c > 0x20 && c < 0x7F && c != '|'; }

// text with separators and control bytes blanked, double-byte characters
// kept whole; a lead byte without its second byte is blanked too, or it
// would take the "|" after it.
std::string SafeFieldText(const std::string& text, bool doubleByte) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c, doubleByte)) {
      if (i + 1 < out.size())
        ++i;
      else
        out[i] = ' ';
      continue;
    }
    if (c == '|' || c < 0x20 || c == 0x7F) out[i] = ' ';
  }
  return out;
}

}  // namespace

bool TFiasRecord::Has(const std::string& fieldId) const {
  for (const auto& field : Fields)
    if (field.first == fieldId) return true;
  return false;
}

std::string TFiasRecord::Get(const std::string& fieldId) const {
  for (const auto& field : Fields)
    if (field.first == fieldId) return field.second;
  return "";
}

TFiasRecord& TFiasRecord::Add(const std::string& fieldId,
                              const std::string& value) {
  Fields.emplace_back(fieldId, value);
  return *this;
}

std::optional<TFiasRecord> ParseFiasRecord(const std::string& body,
                                           bool doubleByte) {
  if (body.size() < 2 || !IsPrintableAscii(body[0]) ||
      !IsPrintableAscii(body[1]))
    return std::nullopt;
  if (body.size() > 2 && body[2] != '|') return std::nullopt;
  TFiasRecord record(body.substr(0, 2));
  size_t start = 3;
  while (start < body.size()) {
    size_t end = start;
    while (end < body.size() && body[end] != '|') {
      if (IsLeadByte(static_cast<unsigned char>(body[end]), doubleByte) &&
          end + 1 < body.size())
        ++end;
      ++end;
    }
    // A field without its closing "|" at the end of the record still counts.
    if (end - start >= 2)
      record.Add(body.substr(start, 2), body.substr(start + 2, end - start - 2));
    start = end + 1;
  }
  return record;
}

std::string FormatFiasRecord(const TFiasRecord& record, bool doubleByte) {
  std::string out = SafeFieldText(record.Id, false) + "|";
  // Id and value as one piece, as the reader scans them.
  for (const auto& field : record.Fields)
    out += SafeFieldText(field.first + field.second, doubleByte) + "|";
  return out;
}

std::string FrameFiasRecord(const std::string& body) {
  return kStx + body + kEtx;
}
