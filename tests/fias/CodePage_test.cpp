#include "fias/CodePage.h"

#include <gtest/gtest.h>

#include "core/Errors.h"

namespace {

TEST(CodePage, GbkTextComesAndGoesAsUtf8) {
  const TCodePage gbk("GBK");
  EXPECT_TRUE(gbk.DoubleByte());
  EXPECT_FALSE(gbk.IsUtf8());
  EXPECT_EQ(gbk.ToUtf8("\xD5\xC5\xC8\xFD\x81\x7C"), "张三亅");
  EXPECT_EQ(gbk.FromUtf8("张三亅"), "\xD5\xC5\xC8\xFD\x81\x7C");
  EXPECT_EQ(gbk.ToUtf8("Li Lei"), "Li Lei");
}

TEST(CodePage, WhatCannotBeConvertedBecomesAQuestionMark) {
  const TCodePage gbk("GBK"), utf8("UTF-8"), latin("ISO-8859-1");
  EXPECT_EQ(gbk.ToUtf8("A\xFF" "B"), "A?B");
  EXPECT_EQ(gbk.ToUtf8("A\xD5"), "A?") << "a character cut at the end";
  EXPECT_EQ(utf8.ToUtf8("A\xC3"), "A?");
  EXPECT_EQ(latin.FromUtf8("Zoë 张"), "Zo\xEB ?");
  EXPECT_EQ(latin.ToUtf8("Zo\xEB"), "Zoë");
}

TEST(CodePage, CutsBetweenCharactersToTheByteLimit) {
  const TCodePage gbk("GBK"), utf8("utf8");
  EXPECT_EQ(gbk.FromUtf8Cut("张三丰", 5), "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(utf8.FromUtf8Cut("张三丰", 7), "张三");
  EXPECT_EQ(utf8.FromUtf8Cut("abc", 40), "abc");
  EXPECT_EQ(utf8.FromUtf8Cut(std::string(100, 'x'), 40), std::string(40, 'x'));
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
