// For integrators: the guest record a police provider hands out, and its
// XML text.
#pragma once

#include <string>

// Owned by the police provider; readers use it under PoliceProviderLock
// (see police/BasePolice.h) and only until their text is built.
class TGuest {
 public:
  std::string RoomNo;
  std::string EnterTime;    // in the provider's own format
  std::string Extra1;       // the provider's; never read here
  std::string IdCardNo;
  std::string Name;
  std::string Nationality;
  std::string GenderID;     // a decimal integer; SalutationID is one more
  std::string Extra2;       // the provider's; never read here
  std::string CountryCode;
  std::string ProvinceCode;
  std::string Address;
  std::string Birthday;     // in the provider's own format
};

// "<Guest><RoomNo>…</RoomNo><EnterTime>…</EnterTime>
// <IdCardTypeID>11</IdCardTypeID><IdCardNo>…</IdCardNo><Name>…</Name>
// <Nationality>…</Nationality><GenderID>…</GenderID>
// <SalutationID>GenderID+1</SalutationID><CountryCode>…</CountryCode>
// <ProvinceCode>…</ProvinceCode><Address>…</Address><Birthday>…</Birthday>
// </Guest>" on one line. Values have "&", "<" and ">" escaped, so a name
// such as "A&B" keeps the text XML. Throws EConvertError when GenderID is
// not an integer.
std::string GuestToXml(const TGuest& guest);
