// The issue records as CSV for spreadsheet programs: UTF-8 with a byte order
// mark (so the Chinese names show), RFC 4180 quoting, CR LF line ends, the
// headings of the records window on the first line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "store/IssueRecordReader.h"

// One field: quoted (inner quotes doubled) when it holds a comma, quote, CR
// or LF. A field a spreadsheet would run as a formula (starting with =, +,
// -, @, TAB or CR, or their full-width forms ＝＋－＠, also after leading
// blanks; guest names come from outside) is written with a leading
// apostrophe so that it shows as the text it is.
std::string CsvField(const std::string& text);
std::string CsvLine(const std::vector<std::string>& fields);

// What becomes of control characters in the stored text: kept, as data for
// a file, or escaped ("\x1b", see EscapeControls) for a terminal, where a
// guest name from outside must not act on the screen.
enum class TCsvControls { Kept, Escaped };

// Writes every record the filter admits, newest first, a page at a time so
// that the store is never held for long. Returns the number of rows. Throws
// EIssueRecordError when the records cannot be read.
long long WriteIssueRecordsCsv(TIssueRecordReader& reader,
                               const TIssueRecordFilter& filter,
                               std::ostream& out,
                               TCsvControls controls = TCsvControls::Kept);

// The same into a file (mode 0640): written beside it first, under a
// temporary name created exclusively (see TReplacementFile), and renamed
// into place, so a failed export never leaves a half file under the name
// asked for and a link planted beside it is never written through.
// Throws EIssueRecordError when reading or writing fails.
long long WriteIssueRecordsCsvFile(TIssueRecordReader& reader,
                                   const TIssueRecordFilter& filter,
                                   const std::string& path);
