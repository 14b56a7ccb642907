/*
 * Turns the issue records a filter admits into CSV, fetched in pages and written row by row to a
 * stream. Each record becomes cells, which are escaped if asked, guarded against running as
 * formulas, quoted where needed and joined into a line. The file variant runs the same export into
 * a replacement file and commits it once the last page is written.
 */
#include "records/IssueRecordCsv.h"

#include <cerrno>
#include <cstring>

#include "base/ReplacementFile.h"
#include "base/Text.h"
#include "records/IssueRecordText.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const int kRowsPerQuery = 500;

bool StartsWith(const std::string& text, std::size_t at, const char* prefix) {
  // compare throws when at lies beyond the end, so callers advance only by bytes already matched;
  // exactly at the end it is a plain mismatch.
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// Spreadsheet programs skip leading blanks before they look for a formula,
// and some read the full-width signs of an East Asian keyboard as the ASCII
// ones.
bool RunsAsFormula(const std::string& text) {
  static const char* const kBlanks[] = {" ", "\xC2\xA0" /* no-break space */,
                                        "\xE3\x80\x80" /* ideographic */};
  static const char* const kSigns[] = {
      "=", "+", "-", "@", "\t", "\r",
      "\xEF\xBC\x9D" /* ＝ */, "\xEF\xBC\x8B" /* ＋ */,
      "\xEF\xBC\x8D" /* － */, "\xEF\xBC\xA0" /* ＠ */};
  std::size_t at = 0;
  // Another round follows each skipped blank, so mixed runs are passed: with a space, an
  // ideographic space and "=1", at goes 0, 1, 4 and the sign is found there.
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (const char* blank : kBlanks)
      if (StartsWith(text, at, blank)) {
        at += std::strlen(blank);
        skipped = true;
      }
  }
  for (const char* sign : kSigns)
    if (StartsWith(text, at, sign)) return true;
  return false;
}

}  // namespace

std::string CsvField(const std::string& text) {
  // The apostrophe goes in before quoting so that it lands inside the quotes: =A,B becomes
  // "'=A,B".
  const std::string field = RunsAsFormula(text) ? "'" + text : text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += CsvField(fields[i]);
  }
  return line + "\r\n";
}

long long WriteIssueRecordsCsv(TIssueRecordReader& reader,
                               const TIssueRecordFilter& filter,
                               std::ostream& out, TCsvControls controls) {
  out << kByteOrderMark << CsvLine(IssueRecordHeadings());
  long long written = 0;
  TIssueRecordCursor cursor;
  bool first = true;
  for (;;) {
    const std::vector<TIssueRecord> page =
        reader.Page(filter, first ? nullptr : &cursor, kRowsPerQuery);
    for (const TIssueRecord& record : page) {
      std::vector<std::string> cells = IssueRecordCells(record);
      // Escaping comes before CsvLine, so the formula test and the quoting see the text actually
      // written.
      if (controls == TCsvControls::Escaped)
        for (std::string& cell : cells) cell = EscapeControls(cell);
      out << CsvLine(cells);
    }
    written += static_cast<long long>(page.size());
    // A short page is the last. Exactly 500 records take a second, empty page, which ends here
    // before back() could touch it.
    if (page.size() < static_cast<std::size_t>(kRowsPerQuery)) break;
    cursor = CursorAfter(page.back());
    first = false;
  }
  return written;
}

long long WriteIssueRecordsCsvFile(TIssueRecordReader& reader,
                                   const TIssueRecordFilter& filter,
                                   const std::string& path) {
  // Readable by the owner's group (the desk staff), never by others: guest
  // names are personal data.
  TReplacementFile file(path, 0640);
  if (!file.Ok())
    throw EIssueRecordError("无法写入 " + path + "：" +
                            std::strerror(file.Error()));
  // An exception from the reader leaves here, before Commit is reached.
  const long long written = WriteIssueRecordsCsv(reader, filter, file.Stream());
  if (!file.Commit())
    throw EIssueRecordError("无法写入 " + path + "：" +
                            std::strerror(file.Error()));
  return written;
}
