// INI files as the server keeps them: sections in brackets, key=value lines,
// section and key names matched without regard to ASCII case, values
// trimmed of blanks when read, unknown sections and keys kept on write.
// Text is UTF-8; a file that is not valid UTF-8 was written by an older
// installation in GBK and is converted when read.
#pragma once

#include <string>
#include <vector>

// One section header, "key=value" line or stray line as the file holds it,
// for checking a file against the sections and keys a program knows.
struct TIniEntry {
  int Line = 0;         // counted from 1
  std::string Section;  // trimmed, as written; "" before the first section
  std::string Key;      // trimmed, as written; "" on a section header line
  std::string Value;    // trimmed
  // A line that is neither a section header nor has an "=" (a comment
  // aside): the reads skip it, so what it was meant to set is not set. Key
  // holds the whole line, trimmed.
  bool Stray = false;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // Missing file, section or key give the default.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Decimal, or hexadecimal after "0x", "0X" or "$", with an optional leading
  // minus; anything else, or a value outside 32 bits, gives the default.
  int ReadInteger(const std::string& section, const std::string& key,
                  int defaultValue) const;
  // Read as an integer with the default 0 or 1; non-zero is true.
  bool ReadBool(const std::string& section, const std::string& key,
                bool defaultValue) const;

  // Every section header, key line and stray line, in the order of the
  // file; the reads above take the first section of a name and the first key
  // of a name in it. Blank lines and comments (";" or "#" first, without
  // "=") are left out.
  std::vector<TIniEntry> Entries() const;

  // Each write reaches the file at once and atomically (temporary file,
  // flush, rename), so no half-written file is ever left behind. A file that
  // cannot be written, or that is marked read-only, throws EIniFileException
  // "Unable to write to <full path>".
  void WriteString(const std::string& section, const std::string& key,
                   const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key,
                    int value);
  void WriteBool(const std::string& section, const std::string& key,
                 bool value);

 private:
  std::string FFileName;
};

// The integer rule above, on its own; false when the text is not a number.
bool TryParseIniInteger(const std::string& text, int& value);
