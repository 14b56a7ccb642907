// The [Fias] rows of the operator's guide's options table (and so of
// lockbridge-options(5)) give the defaults the gateway really has: every
// key written at its documented default reads exactly as the key left out.
#include <gtest/gtest.h>

#include "fias/FiasSettings.h"
#include "tests/support/OptionsTable.h"
#include "tests/support/TempDir.h"

TEST(FiasOptionsTable, EveryDocumentedDefaultIsTheGatewaysOwn) {
  const std::string link = "[Fias]\nPmsHost=10.1.1.1\nPmsPort=5010\n";
  std::string written = link;
  int documented = 0;
  for (const TOptionsTableRow& row : ReadOptionsTable()) {
    if (row.Section != "Fias") continue;
    ++documented;
    const std::string value = DefaultValueOf(row);
    if (row.Key != "PmsHost" && row.Key != "PmsPort" && !value.empty())
      written += row.Key + "=" + value + "\n";
  }
  ASSERT_GT(documented, 0) << "no [Fias] rows in the guide's table";

  TTempDir dir;
  WriteWholeFile(dir.File("Option.ini"), link);
  const TFiasSettings left = LoadFiasSettings(dir.File("Option.ini"), dir.Dir());
  WriteWholeFile(dir.File("Option.ini"), written);
  const TFiasSettings given =
      LoadFiasSettings(dir.File("Option.ini"), dir.Dir());
  SCOPED_TRACE(written);
  EXPECT_EQ(given.CodePage, left.CodePage);
  EXPECT_EQ(given.CheckOutHour, left.CheckOutHour);
  EXPECT_EQ(given.CheckOutMinute, left.CheckOutMinute);
  EXPECT_EQ(given.Building, left.Building);
  EXPECT_EQ(given.RoomDigits, left.RoomDigits);
  EXPECT_EQ(given.RoomTable, left.RoomTable);
  EXPECT_EQ(given.EraseOnCheckOut, left.EraseOnCheckOut);
  EXPECT_EQ(given.KeyCoders.size(), left.KeyCoders.size());
  EXPECT_EQ(given.MetricsAddress, left.MetricsAddress);
}
