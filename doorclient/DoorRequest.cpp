/*
 * Builds the request documents by joining strings; the IssueCard values go through XmlTextElement,
 * so a '&' or '<' in a guest name is escaped.
 */
#include "doorclient/DoorRequest.h"

#include "base/Text.h"

std::string IssueCardRequest(const TIssueCardArgs& args) {
  // The empty RequestID fills position 0, which puts RegisterId at 1 and IsCopy at 10, the
  // positions TIssuePosition reads.
  return "<DoorRequest type=\"IssueCard\">" + XmlTextElement("RequestID", "") +
         XmlTextElement("RegisterId", args.RegisterId) +
         XmlTextElement("BuildingCode", args.BuildingCode) +
         XmlTextElement("FloorCode", args.FloorCode) +
         XmlTextElement("RoomCode", args.RoomCode) +
         XmlTextElement("GuestName", args.GuestName) +
         XmlTextElement("StartDate", args.StartDate) +
         XmlTextElement("StartTime", args.StartTime) +
         XmlTextElement("EndDate", args.EndDate) +
         XmlTextElement("EndTime", args.EndTime) +
         XmlTextElement("IsCopy", args.IsCopy ? "1" : "0") + "</DoorRequest>";
}

std::string ReadCardRequest() { return "<DoorRequest type=\"ReadCard\"/>"; }

std::string EraseCardRequest() { return "<DoorRequest type=\"EraseCard\"/>"; }
