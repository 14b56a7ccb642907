#include "records/IssueRecordCsv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "records/IssueRecordText.h"

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const int kRowsPerQuery = 500;

bool RunsAsFormula(const std::string& text) {
  return !text.empty() && (text[0] == '=' || text[0] == '+' ||
                           text[0] == '-' || text[0] == '@' ||
                           text[0] == '\t' || text[0] == '\r');
}

}  // namespace

std::string CsvField(const std::string& text) {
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
                               std::ostream& out) {
  out << kByteOrderMark << CsvLine(IssueRecordHeadings());
  long long written = 0;
  TIssueRecordCursor cursor;
  bool first = true;
  for (;;) {
    const std::vector<TIssueRecord> page =
        reader.Page(filter, first ? nullptr : &cursor, kRowsPerQuery);
    for (const TIssueRecord& record : page) out << CsvLine(IssueRecordCells(record));
    written += static_cast<long long>(page.size());
    if (page.size() < static_cast<std::size_t>(kRowsPerQuery)) break;
    cursor = CursorAfter(page.back());
    first = false;
  }
  return written;
}

long long WriteIssueRecordsCsvFile(TIssueRecordReader& reader,
                                   const TIssueRecordFilter& filter,
                                   const std::string& path) {
  const std::string partial = path + ".partial";
  try {
    long long written = 0;
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      if (!out)
        throw EIssueRecordError("无法写入 " + partial + "：" +
                                std::strerror(errno));
      written = WriteIssueRecordsCsv(reader, filter, out);
      out.flush();
      if (!out) throw EIssueRecordError("无法写入 " + partial);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0)
      throw EIssueRecordError("无法写入 " + path + "：" + std::strerror(errno));
    return written;
  } catch (...) {
    std::remove(partial.c_str());
    throw;
  }
}
