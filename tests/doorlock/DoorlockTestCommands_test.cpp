/*
 * Runs WriteTestCard and InitialTestCardTimes against the fixture's fake driver, options and
 * settable clock, then looks at the recorded driver calls and at the rows of T_IssueCardRecord.
 * The shared field set gives one time with seconds and one without, so a plain write covers both
 * forms.
 */
#include "doorlock/DoorlockTestCommands.h"

#include "tests/support/DoorlockTestSupport.h"

namespace {

class DoorlockTestCommandsTest : public DoorlockTest {
 protected:
  TTestCardFields Fields() {
    TTestCardFields fields;
    fields.CheckInText = "2020-05-05 14:00:00";
    fields.CheckOutText = "2020-05-07 12:00";
    return fields;
  }
};

// The dialog's write goes through the request's rules, under the same lock,
// as guest "Test" without a registration id, at the times as typed.
TEST_F(DoorlockTestCommandsTest, WriteRunsUnderTheOperationLockWithoutShifts) {
  // Non-zero delays, so that a shift would show: the times expected below stay at 14:00 and 12:00,
  // not moved by 10 or 30 minutes.
  Options->DelayMinutes = 10;
  Options->DelayMinutes2 = 30;
  Options->SaveDoorlockRecord = true;
  Driver.CardNoToGive = 77;
  int64_t cardNo = 0;
  EXPECT_TRUE(WriteTestCard(Fields(), cardNo));
  EXPECT_EQ(cardNo, 77);
  ASSERT_EQ(Driver.IssueCalls.size(), 1u);
  const TFakeDoorlock::TIssueCall& call = Driver.IssueCalls[0];
  EXPECT_TRUE(call.OperationLockHeld);
  EXPECT_EQ(call.RegisterId, "");
  EXPECT_EQ(call.GuestName, "Test");
  EXPECT_EQ(call.BuildingCode + call.FloorCode + call.RoomCode, "000101");
  EXPECT_EQ(Text(call.StartTime), "2020-05-05 14:00:00.000");
  EXPECT_EQ(Text(call.EndTime), "2020-05-07 12:00:00.000");
  EXPECT_EQ(QueryRows(DbPath(), "select RegisterId, CardNo, GuestName "
                                "from T_IssueCardRecord"),
            (std::vector<std::vector<std::string>>{{"", "77", "Test"}}));
}

TEST_F(DoorlockTestCommandsTest, UnparsableTimeTouchesNothing) {
  Options->SaveDoorlockRecord = true;
  TTestCardFields fields = Fields();
  // A date without a time part does not convert. The check-in text is still valid, so both texts
  // must be converted before the driver or the record is touched.
  fields.CheckOutText = "2020-05-07";
  int64_t cardNo = 0;
  EXPECT_THROW(WriteTestCard(fields, cardNo), EConvertError);
  EXPECT_TRUE(Driver.IssueCalls.empty());
  EXPECT_TRUE(QueryRows(DbPath(), "select * from T_IssueCardRecord").empty());
}

TEST_F(DoorlockTestCommandsTest, InitialTimesAreAnHourBackAndTwoDaysOn) {
  // Half past midnight on New Year's Eve makes both results cross a boundary: an hour back is 30
  // December, two days on is in 2021.
  ClockTime = At(2020, 12, 31, 0, 30, 15);
  const TTestCardTimes times = InitialTestCardTimes();
  EXPECT_EQ(times.CheckIn, "2020-12-30 23:30:15");
  EXPECT_EQ(times.CheckOut, "2021-01-02 00:30:15");
}

}  // namespace
