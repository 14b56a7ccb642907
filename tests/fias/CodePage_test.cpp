/*
 * Converts text with TCodePage both ways between GBK, ISO-8859-1 or UTF-8 and UTF-8, and checks
 * the question mark put for what will not convert and the error for an unknown page.
 */
#include "fias/CodePage.h"

#include <gtest/gtest.h>

#include "base/Errors.h"

namespace {

TEST(CodePage, GbkTextComesAndGoesAsUtf8) {
  const TCodePage gbk("GBK");
  EXPECT_TRUE(gbk.DoubleByte());
  EXPECT_FALSE(gbk.IsUtf8());
  // The last GBK character ends in 0x7C, which alone would be "|".
  EXPECT_EQ(gbk.ToUtf8("\xD5\xC5\xC8\xFD\x81\x7C"), "张三亅");
  EXPECT_EQ(gbk.FromUtf8("张三亅"), "\xD5\xC5\xC8\xFD\x81\x7C");
  EXPECT_EQ(gbk.ToUtf8("Li Lei"), "Li Lei");
}

TEST(CodePage, WhatCannotBeConvertedBecomesAQuestionMark) {
  const TCodePage gbk("GBK"), utf8("UTF-8"), latin("ISO-8859-1");
  // Split, because the hex escape would otherwise take B as another digit.
  EXPECT_EQ(gbk.ToUtf8("A\xFF" "B"), "A?B");
  EXPECT_EQ(gbk.ToUtf8("A\xD5"), "A?") << "a character cut at the end";
  EXPECT_EQ(utf8.ToUtf8("A\xC3"), "A?");
  EXPECT_EQ(latin.FromUtf8("Zoë 张"), "Zo\xEB ?");
  EXPECT_EQ(latin.ToUtf8("Zo\xEB"), "Zoë");
}

TEST(CodePage, AnUnknownCodePageIsASettingError) {
  try {
    TCodePage("NO-SUCH-PAGE");
    FAIL() << "no error";
  } catch (const EConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("[Fias] CodePage"), std::string::npos);
  }
}

}  // namespace
