// The door lock options: the encoder's serial port and the lock type, in the
// DoorlockOption section of Option.ini.
#pragma once

#include <string>

class TOption {
 public:
  explicit TOption(std::string fileName);

  // PortName (default "COM1") and DoorlockType (default "RF"); a key present
  // with an empty value gives the empty text.
  void Load();
  // PortName, then DoorlockType; throws EIniFileException at the first key
  // that cannot be written. A value holding CR or LF throws before anything
  // is written.
  void Save();
  // "COM1".."COM6" give 0..5 (exact, case-sensitive); any other name -1,
  // which the encoder library refuses.
  int PortIndex() const;

  std::string FileName;
  std::string PortName;
  std::string DoorlockType;
};

// The process-wide door lock options; set at start-up, never freed.
extern TOption* Option;
