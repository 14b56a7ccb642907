// What the card issuer test window does, without the window: its settings
// from info.ini, and each button's call of the encoder library with the
// message the window shows for the code it answers. The window only moves
// texts between its controls and TIssuerFields and shows the messages.
//
// Thread and ownership: used on the main thread only. It calls the
// process-wide binding IcDll, which LoadIcDll must have filled; it holds no
// library state itself (the open port lives in the library).
#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"

// The window's controls as text and date-times. Start and End are the date
// of their date picker at the time of day of their time picker.
struct TIssuerFields {
  std::string Building = "008";
  std::string Floor = "001";
  std::string Room = "001";
  std::string CardNo = "1";
  TDateTime Start = 0;
  TDateTime End = 0;
};

// What ReadCard got from the library.
struct TCardRead {
  uint8_t Code = 0;
  int32_t Number = 0;  // the card's number, as the library delivers it
  std::string Text;    // the card text; empty unless Code is 0
};

class TCardIssuer {
 public:
  // info.ini as a relative name is looked up in the current working
  // directory at each read; the file is never written.
  explicit TCardIssuer(std::string iniFileName = "info.ini");

  // Section sys, key caption; "AmbrinDelto发卡机接口" when missing.
  std::string Caption() const;
  // Section sys, key port; 1 when missing. Passed to the library unchanged.
  int Port() const;

  // Opens the port of Port(); on success sounds the buzzer. Answers the
  // message to show, empty for none.
  std::string OpenPort();
  void ClosePort();

  TCardRead ReadCard();
  static std::string ReadCardMessage(uint8_t code);
  // Puts what a read delivered into the fields, in the window's order:
  // code 7 the card number only; code 0 room, building and floor (positions
  // 7-9, 1-3, 4-6, leading zeros kept), the card number, then the start and
  // end times. Throws EConvertError from ParseCardTime; the fields filled
  // before keep their new contents.
  static void ShowCardIn(const TCardRead& read, TIssuerFields& fields);

  // The card text: ZeroPad(3) of building, floor and room, then start and
  // end as "yymmddhhnn". Throws EConvertError when a code is not a decimal
  // integer.
  static std::string CardTextFor(const TIssuerFields& fields);
  // Writes CardTextFor(fields) to the card as it is (the card is not erased
  // first) and answers the message to show. A code that does not convert
  // throws before the library is called.
  std::string WriteCard(const TIssuerFields& fields);

  // Erases the card and answers the message to show.
  std::string CancelCard();

 private:
  std::string FIniFileName;
};
