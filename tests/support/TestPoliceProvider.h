// A police provider for the tests and the test police server: hands out the
// guest it is given (or none), can fail, and notes whether each call came
// under PoliceProviderLock.
#pragma once

#include <optional>
#include <stdexcept>

#include "police/BasePolice.h"
#include "police/Guest.h"
#include "tests/support/LockProbe.h"

class TTestPoliceProvider : public TBasePolice {
 public:
  std::optional<TGuest> Guest;
  bool Throws = false;
  int OptionForms = 0;
  int Calls = 0;
  int CallsWithoutLock = 0;

  void ShowOptionForm() override {
    Count();
    ++OptionForms;
  }
  TGuest* GetGuest() override {
    Count();
    if (Throws) throw std::runtime_error("guest register unreachable");
    return Guest ? &*Guest : nullptr;
  }

 private:
  void Count() {
    ++Calls;
    if (!HeldByAnyone(PoliceProviderLock)) ++CallsWithoutLock;
  }
};

// A guest with every field set; GenderID 1.
inline TGuest SampleGuest() {
  TGuest guest;
  guest.RoomNo = "0808";
  guest.EnterTime = "2026-12-15 14:00:00";
  guest.Extra1 = "x1";
  guest.IdCardNo = "110101199001011234";
  guest.Name = "张三";
  guest.Nationality = "CHN";
  guest.GenderID = "1";
  guest.Extra2 = "x2";
  guest.CountryCode = "156";
  guest.ProvinceCode = "11";
  guest.Address = "北京市";
  guest.Birthday = "1990-01-01";
  return guest;
}

// SampleGuest's text, with SalutationID 2.
inline const char* SampleGuestXml() {
  return "<Guest><RoomNo>0808</RoomNo><EnterTime>2026-12-15 14:00:00"
         "</EnterTime><IdCardTypeID>11</IdCardTypeID><IdCardNo>"
         "110101199001011234</IdCardNo><Name>张三</Name><Nationality>CHN"
         "</Nationality><GenderID>1</GenderID><SalutationID>2</SalutationID>"
         "<CountryCode>156</CountryCode><ProvinceCode>11</ProvinceCode>"
         "<Address>北京市</Address><Birthday>1990-01-01</Birthday></Guest>";
}
