#include "fias/FiasRecord.h"

#include "fias/CodePage.h"

namespace {

bool IsLeadByte(unsigned char c, bool doubleByte) {
  return doubleByte && c >= 0x81 && c <= 0xFE;
}

bool IsPrintableAscii(char c) { return c > 0x20 && c < 0x7F && c != '|'; }

bool IsFieldIdByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
         c == '$';
}

// Whether the lead byte at text[at] takes the byte after it as its second
// byte. Any byte but "|" is taken. A "|" after a lead byte is the second byte
// of a character (GBK 亅 is 0x81 0x7C) or the end of a field whose text was
// cut after a lead byte: it ends the field when the record ends there or a
// field id follows it, so a cut name never swallows the next field. A
// character whose second byte is "|" directly before two capitals or digits
// is read as the cut.
bool LeadTakesNext(const std::string& text, size_t at) {
  if (at + 1 >= text.size()) return false;
  if (text[at + 1] != '|') return true;
  if (at + 2 >= text.size()) return false;
  return !(at + 3 < text.size() && IsFieldIdByte(text[at + 2]) &&
           IsFieldIdByte(text[at + 3]));
}

// text with separators and control bytes blanked, double-byte characters
// kept whole, read as ParseFiasRecord reads it once the closing "|" follows:
// a lead byte it would not pair is blanked, or it would take the "|" after
// it.
std::string SafeFieldText(const std::string& text, bool doubleByte) {
  const std::string closed = text + "|";
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(c, doubleByte)) {
      if (i + 1 < out.size() && LeadTakesNext(closed, i))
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
          LeadTakesNext(body, end))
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

std::optional<TFiasRecord> DecodeFiasRecord(const std::string& body,
                                            const TCodePage& codePage) {
  auto record = ParseFiasRecord(body, codePage.DoubleByte());
  if (!record) return std::nullopt;
  for (auto& field : record->Fields) {
    field.first = codePage.ToUtf8(field.first);
    field.second = codePage.ToUtf8(field.second);
  }
  return record;
}

std::string EncodeFiasRecord(const TFiasRecord& record,
                             const TCodePage& codePage) {
  TFiasRecord encoded(codePage.FromUtf8(record.Id));
  for (const auto& field : record.Fields)
    encoded.Add(codePage.FromUtf8(field.first), codePage.FromUtf8(field.second));
  return FormatFiasRecord(encoded, codePage.DoubleByte());
}

std::string FrameFiasRecord(const std::string& body) {
  return kStx + body + kEtx;
}
