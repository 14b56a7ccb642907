// The site's code page of the PMS link (a setting): each field of a record
// is decoded to UTF-8 where it comes in and encoded where it goes out (see
// DecodeFiasRecord). Any code page glibc's iconv knows; UTF-8 and GBK are
// the usual ones.
// Thread contract: immutable after construction; every conversion opens a
// converter of its own, so any thread may convert at once.
#pragma once

#include <cstddef>
#include <string>

class TCodePage {
 public:
  // Throws EConfigError when iconv knows no such code page.
  explicit TCodePage(std::string name);

  const std::string& Name() const { return FName; }
  bool IsUtf8() const { return FUtf8; }
  // GBK and its kin: a byte from 0x81 to 0xFE starts a two-byte character
  // (see ParseFiasRecord).
  bool DoubleByte() const { return FDoubleByte; }

  // Bytes of the code page as well-formed UTF-8; each byte that is no
  // character becomes "?".
  std::string ToUtf8(const std::string& bytes) const;
  // UTF-8 text in the code page; a character it cannot hold becomes "?".
  std::string FromUtf8(const std::string& text) const;

 private:
  std::string FName;
  bool FUtf8 = false;
  bool FDoubleByte = false;
};
