#include "police/Guest.h"

#include <cstdint>

#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/Text.h"

namespace {

// In 64 bits, so that the largest GenderID still gives its successor.
int64_t SalutationFor(const std::string& genderId) {
  int gender = 0;
  if (!TryParseIniInteger(genderId, gender))
    throw EConvertError("'" + genderId + "' is not a valid integer value");
  return static_cast<int64_t>(gender) + 1;
}

}  // namespace

std::string GuestToXml(const TGuest& guest) {
  // The salutation first: a bad GenderID fails before any text is built.
  const int64_t salutation = SalutationFor(guest.GenderID);
  return "<Guest>" + XmlTextElement("RoomNo", guest.RoomNo) +
         XmlTextElement("EnterTime", guest.EnterTime) +
         "<IdCardTypeID>11</IdCardTypeID>" +
         XmlTextElement("IdCardNo", guest.IdCardNo) +
         XmlTextElement("Name", guest.Name) +
         XmlTextElement("Nationality", guest.Nationality) +
         XmlTextElement("GenderID", guest.GenderID) + "<SalutationID>" +
         std::to_string(salutation) + "</SalutationID>" +
         XmlTextElement("CountryCode", guest.CountryCode) +
         XmlTextElement("ProvinceCode", guest.ProvinceCode) +
         XmlTextElement("Address", guest.Address) +
         XmlTextElement("Birthday", guest.Birthday) + "</Guest>";
}
