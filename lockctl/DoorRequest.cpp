/*
 * Builds the XML request documents as strings, passing the caller's values through Element and so
 * through XmlEscape. The terminating NUL is not part of them; the sender appends it.
 */
#include "lockctl/DoorRequest.h"

std::string XmlEscape(const std::string& text) {
  // Goes over the input once, so the ampersand of an inserted entity is not escaped again: A&B
  // grows from 3 to 7 characters.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + XmlEscape(value) + "</" + name + ">";
}

}  // namespace

// Values are not checked here, and an empty one still gets its element, as RequestID does.
std::string IssueCardRequest(const TIssueCardArgs& args) {
  return "<DoorRequest type=\"IssueCard\">" + Element("RequestID", "") +
         Element("RegisterId", args.RegisterId) +
         Element("BuildingCode", args.BuildingCode) +
         Element("FloorCode", args.FloorCode) +
         Element("RoomCode", args.RoomCode) +
         Element("GuestName", args.GuestName) +
         Element("StartDate", args.StartDate) +
         Element("StartTime", args.StartTime) +
         Element("EndDate", args.EndDate) + Element("EndTime", args.EndTime) +
         Element("IsCopy", args.IsCopy ? "1" : "0") + "</DoorRequest>";
}

std::string ReadCardRequest() { return "<DoorRequest type=\"ReadCard\"/>"; }

std::string EraseCardRequest() { return "<DoorRequest type=\"EraseCard\"/>"; }
