/*
 * Checks how the door lock options pass between the ini file and memory, and what the base driver
 * answers when nothing is overridden. Load fills PortName and DoorlockType from the
 * [DoorlockOption] section, Save writes them back, and PortIndex() turns the current name into a
 * zero-based index or -1.
 */
#include "doorlock/Option.h"

#include <filesystem>

#include "base/Errors.h"
#include "doorlock/BaseDoorlock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(Option, WithoutFileTheDefaultsApply) {
  TTempDir dir;
  TOption option(dir.File("Option.ini"));
  option.Load();
  EXPECT_EQ(option.PortName, "COM1");
  EXPECT_EQ(option.DoorlockType, "RF");
  EXPECT_EQ(option.PortIndex(), 0);
  // Loading only reads: falling back to the defaults must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("Option.ini")));
}

TEST(Option, PresentEmptyValuesStayEmpty) {
  TTempDir dir;
  // A key with nothing after the equals sign still counts as a value, so the defaults COM1 and RF
  // must not replace it.
  WriteWholeFile(dir.File("Option.ini"),
                 "[DoorlockOption]\r\nPortName=\r\nDoorlockType=\r\n");
  TOption option(dir.File("Option.ini"));
  option.Load();
  EXPECT_EQ(option.PortName, "");
  EXPECT_EQ(option.DoorlockType, "");
  EXPECT_EQ(option.PortIndex(), -1);
}

TEST(Option, PortIndexTakesOnlyTheSixExactNames) {
  struct TCase {
    const char* Name;
    int Index;
  } cases[] = {{"COM1", 0}, {"COM2", 1}, {"COM3", 2},  {"COM4", 3},
               {"COM5", 4}, {"COM6", 5}, {"com1", -1}, {"COM7", -1},
               {"COM0", -1}, {"", -1},   {"COM1 ", -1}, {"COM10", -1}};
  // PortIndex() is worked out from the PortName in memory, so one object serves the whole table
  // without a Load.
  TOption option("unused.ini");
  for (const TCase& c : cases) {
    option.PortName = c.Name;
    EXPECT_EQ(option.PortIndex(), c.Index) << "'" << c.Name << "'";
  }
}

TEST(Option, SaveKeepsTheOtherKeysAndLoadsBack) {
  TTempDir dir;
  // DelayMinutes shares the section that Save writes to, DoorlockPortNo sits in another; both must
  // survive.
  WriteWholeFile(dir.File("Option.ini"),
                 "[DoorlockOption]\r\nDelayMinutes=10\r\n[SysOption]\r\n"
                 "DoorlockPortNo=9000\r\n");
  TOption option(dir.File("Option.ini"));
  option.PortName = "COM6";
  option.DoorlockType = "IC 卡";
  option.Save();
  TOption loaded(dir.File("Option.ini"));
  loaded.Load();
  EXPECT_EQ(loaded.PortName, "COM6");
  EXPECT_EQ(loaded.PortIndex(), 5);
  EXPECT_EQ(loaded.DoorlockType, "IC 卡");
  const std::string text = ReadWholeFile(dir.File("Option.ini"));
  EXPECT_NE(text.find("DelayMinutes=10"), std::string::npos);
  EXPECT_NE(text.find("DoorlockPortNo=9000"), std::string::npos);
}

TEST(Option, FailedSaveThrowsAndKeepsTheValues) {
  TTempDir dir;
  // The parent directory does not exist, so the file cannot be created.
  const std::string path = dir.File("missing/Option.ini");
  TOption option(path);
  option.PortName = "COM3";
  // Caught by hand because the message, which must name the path, is compared too.
  try {
    option.Save();
    FAIL() << "no error";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
  }
  EXPECT_EQ(option.PortName, "COM3");
}

TEST(BaseDoorlock, ADriverThatOverridesNothingDoesNothing) {
  TBaseDoorlock driver;
  // A marker value: the calls that take the card number by reference must leave it alone.
  int64_t cardNo = 77;
  EXPECT_FALSE(driver.OpenPort());
  EXPECT_FALSE(driver.ClosePort());
  EXPECT_FALSE(driver.IssueCard("", "1", "2", "3", "", 0, 0, 1, 1, false,
                                cardNo));
  EXPECT_FALSE(driver.ReadCard(cardNo));
  EXPECT_FALSE(driver.EraseCard());
  EXPECT_EQ(cardNo, 77);
}

}  // namespace
