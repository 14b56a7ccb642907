// The card times that the card issuer test window reads back from a card:
// any bytes, as a card may hold anything. A text it takes gives a moment
// whose fields are in range; a text of ten digits naming an existing moment
// gives that very moment back.
#include <string>

#include "base/DateTime.h"
#include "base/Errors.h"
#include "fuzz/FuzzEntry.h"
#include "issuertest/CardTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TDateTime moment = 0;
  try {
    moment = ParseCardTime(text);
  } catch (const EConvertError&) {
    return 0;  // not a number, or a day its month does not have
  }
  const TDateTimeParts parts = DecodeDateTime(moment);
  if (parts.Year < 1991 || parts.Year > 2099 || parts.Second != 0 ||
      parts.MSec != 0)
    FuzzFailure("card time outside the years a card can name");

  TDateTime exact = 0;
  const bool tenDigits =
      text.size() == 10 && text.find_first_not_of("0123456789") == std::string::npos;
  if (tenDigits &&
      TryStrToDateTime("20" + text.substr(0, 2) + "-" + text.substr(2, 2) + "-" +
                           text.substr(4, 2) + " " + text.substr(6, 2) + ":" +
                           text.substr(8, 2),
                       exact) &&
      FormatDateTime("yymmddhhnn", moment) != text)
    FuzzFailure("a valid card time does not read back as itself");
  return 0;
}
