/*
 * Turns an issue record into display text; headings and cells match by position alone, so both
 * lists must change together.
 */
#include "records/IssueRecordText.h"

#include "base/DateTime.h"
#include "store/DoorlockRecordManager.h"

namespace {

std::string ShownDateTime(const std::string& stored) {
  TDateTime value = 0;
  if (stored.empty() || !DbTextToDateTime(stored, value)) return stored;
  // Here mm is the month and nn the minutes; the milliseconds the store writes are left out.
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

}  // namespace

const std::vector<std::string>& IssueRecordHeadings() {
  // Built once, on the first call, so the returned reference stays valid.
  static const std::vector<std::string> kHeadings = {
      "操作时间", "房号",     "客人姓名", "卡号",     "复制卡",
      "入住时间", "退房时间", "卡起始时间", "登记号", "卡类型"};
  return kHeadings;
}

std::vector<std::string> IssueRecordCells(const TIssueRecord& record) {
  return {ShownDateTime(record.OpratingTime),
          record.RoomNo,
          record.GuestName,
          record.CardNo,
          record.IsCopy ? "是" : "否",
          ShownDateTime(record.CheckInTime),
          ShownDateTime(record.CheckOutTime),
          ShownDateTime(record.LastCheckInTime),
          record.RegisterId,
          std::to_string(record.CardType)};
}
