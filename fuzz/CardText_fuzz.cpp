// Card text and card number reading: the input is what the encoder library
// leaves in the driver's 256-byte buffer after a ReadCard (length byte
// first, then anything), read by the real IC driver; and the same bytes as
// a text for the card number and as a room code for the card builder.
#include <string>

#include "base/DateTime.h"
#include "base/Errors.h"
#include "doorlock/BaseDoorlock.h"
#include "encoder/CardText.h"
#include "fuzz/DoorlockScene.h"
#include "fuzz/FuzzEntry.h"
#include "fuzz/InMemoryEncoder.h"

namespace {

bool AllDigits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

// The card number of a card text of 29 digits is its positions 4 to 19.
void CheckCardNo(const std::string& cardText, int64_t cardNo) {
  if (cardText.size() == 29 && AllDigits(cardText) &&
      cardNo != std::stoll(cardText.substr(3, 16)))
    FuzzFailure("card number is not positions 4 to 19 of the card text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDoorlockScene scene;
  scene.Reset(false);
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The driver reading a card whose buffer the library filled with bytes.
  TInMemoryEncoder::SetNextRead(bytes, 0);
  int64_t cardNo = -1;
  if (!Doorlock->ReadCard(cardNo)) FuzzFailure("read with code 0 failed");
  CheckCardNo(bytes.empty() ? "" : bytes.substr(1, uint8_t(bytes[0])),
              cardNo);

  // The same bytes as a card text.
  CheckCardNo(bytes, CardNoFromText(bytes));

  // As a room code: a code the builder takes gives a card text of 29
  // digits, whose number reads back as the floor, room and start written.
  try {
    const int64_t code = ParseRoomCode(bytes);
    const TDateTime start = 46000.5, end = 46002.5;
    const std::string card = BuildCardText(code, code, code, start, end);
    if (card.size() != 29 || !AllDigits(card))
      FuzzFailure("card text is not 29 digits");
    const std::string padded = ZeroPad(3, code);
    if (std::stoll(padded + padded + FormatDateTime("yymmddhhnn", start)) !=
        CardNoFromText(card))
      FuzzFailure("card number does not match the codes written");
  } catch (const EConvertError&) {
    // Not a decimal room code: the driver refuses it before writing.
  }
  return 0;
}
