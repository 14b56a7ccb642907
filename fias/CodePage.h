// The site's code page of the PMS link (a setting): the guest name goes to
// lockbridge as UTF-8, the clear text to the desk in the code page. Any
// code page glibc's iconv knows; UTF-8 and GBK are the usual ones.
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

  // Bytes of the code page as well-formed UTF-8 of lockbridge's characters;
  // each byte that is no character, and each character beyond what
  // lockbridge takes, becomes "?".
  std::string ToUtf8(const std::string& bytes) const;
  // UTF-8 text in the code page; a character it cannot hold becomes "?".
  std::string FromUtf8(const std::string& text) const;
  // FromUtf8 of the longest leading part of text that fits in maxBytes,
  // cut between characters.
  std::string FromUtf8Cut(const std::string& text, size_t maxBytes) const;

 private:
  std::string FName;
  bool FUtf8 = false;
  bool FDoubleByte = false;
};
