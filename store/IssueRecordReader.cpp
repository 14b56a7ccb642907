/*
 * Prepares the bounds of a record query: typed dates are checked and rewritten in one form, and a
 * page's last row becomes the next page's start.
 */
#include "store/IssueRecordReader.h"

#include "base/DateTime.h"

namespace {

std::string NormalisedDate(const std::string& text, const char* which) {
  // Empty means no limit, so it passes unchecked.
  if (text.empty()) return text;
  TDateTime day = 0;
  // Only a date: a time of day after it would be silently dropped.
  if (text.find(' ') != std::string::npos ||
      !TryStrToDateTime(text + " 00:00", day))
    throw EIssueRecordError(std::string(which) + "“" + text +
                            "”不是有效日期（格式 yyyy-mm-dd）");
  return FormatDateTime("yyyy-mm-dd", day);
}

}  // namespace

TIssueRecordFilter NormalisedFilter(const TIssueRecordFilter& filter) {
  TIssueRecordFilter normal = filter;
  normal.FromDate = NormalisedDate(filter.FromDate, "起始日期");
  normal.ToDate = NormalisedDate(filter.ToDate, "结束日期");
  return normal;
}

TIssueRecordCursor CursorAfter(const TIssueRecord& last) {
  return {last.OpratingTime, last.RowId};
}

std::string DayAfter(const std::string& day) {
  if (day.empty()) return day;
  // TDateTime counts days, so adding 1 carries over month ends: "2026-01-31" gives "2026-02-01".
  return FormatDateTime("yyyy-mm-dd", StrToDateTime(day + " 00:00") + 1);
}
