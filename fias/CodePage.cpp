#include "fias/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "base/Errors.h"
#include "base/Utf8.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Converts with "?" for what cannot be converted: an invalid input byte is
// skipped alone, a character the target lacks is skipped whole (its UTF-8
// length when the source is UTF-8).
std::string Convert(const char* to, const char* from, const std::string& in,
                    bool fromUtf8) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return EncodeReplyText(in);
  std::string out;
  char buffer[1024];
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a character cut at the end): one "?" and go on.
    size_t skip = fromUtf8 ? Utf8SequenceLength(*inPtr) : 1;
    skip = std::min(skip, inLeft);
    out += '?';
    inPtr += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

TCodePage::TCodePage(std::string name) : FName(std::move(name)) {
  const std::string upper = Upper(FName);
  FUtf8 = upper == "UTF-8" || upper == "UTF8";
  static const char* const kDoubleByte[] = {"GBK", "CP936", "GB2312",
                                            "GB18030", "BIG5", "CP950",
                                            "BIG5-HKSCS"};
  FDoubleByte = std::find(std::begin(kDoubleByte), std::end(kDoubleByte),
                          upper) != std::end(kDoubleByte);
  if (FUtf8) return;
  iconv_t cd = iconv_open("UTF-8", FName.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw EConfigError("[Fias] CodePage: no such code page \"" + FName +
                       "\" (use UTF-8, GBK or another name iconv knows)");
  iconv_close(cd);
}

std::string TCodePage::ToUtf8(const std::string& bytes) const {
  return EncodeReplyText(FUtf8 ? bytes
                               : Convert("UTF-8", FName.c_str(), bytes, false));
}

std::string TCodePage::FromUtf8(const std::string& text) const {
  const std::string wellFormed = EncodeReplyText(text);
  return FUtf8 ? wellFormed
               : Convert(FName.c_str(), "UTF-8", wellFormed, true);
}
