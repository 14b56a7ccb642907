/*
 * Pins how an administrator password is checked against both stored forms, an argon2id hash and a
 * clear value compared as it is. The prefix of the stored text picks the form.
 */
#include "admin/AdminPassword.h"

#include <gtest/gtest.h>

TEST(AdminPassword, HashVerifiesOnlyTheExactPassword) {
  const std::string hash = HashAdminPassword("Secret 门锁");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(0u, hash.rfind("$argon2id$", 0));
  EXPECT_TRUE(IsHashedPassword(hash));
  EXPECT_TRUE(VerifyAdminPassword(hash, "Secret 门锁"));
  EXPECT_FALSE(VerifyAdminPassword(hash, "secret 门锁"));
  EXPECT_FALSE(VerifyAdminPassword(hash, "Secret"));
  EXPECT_FALSE(VerifyAdminPassword(hash, ""));
  // Salted: the same password never gives the same stored text twice.
  EXPECT_NE(hash, HashAdminPassword("Secret 门锁"));
}

TEST(AdminPassword, EmptyPasswordCanBeHashed) {
  const std::string hash = HashAdminPassword("");
  EXPECT_TRUE(VerifyAdminPassword(hash, ""));
  EXPECT_FALSE(VerifyAdminPassword(hash, " "));
}

TEST(AdminPassword, PlainStoredValueComparesByteForByte) {
  EXPECT_FALSE(IsHashedPassword("mirtel"));
  // Another argon2 variant does not count as a hash here.
  EXPECT_FALSE(IsHashedPassword("$argon2i$v=19$..."));
  EXPECT_TRUE(VerifyAdminPassword("mirtel", "mirtel"));
  EXPECT_FALSE(VerifyAdminPassword("mirtel", "Mirtel"));
  EXPECT_FALSE(VerifyAdminPassword("mirtel", "mirtel "));
  EXPECT_FALSE(VerifyAdminPassword(" mirtel", "mirtel"));  // not trimmed
  EXPECT_TRUE(VerifyAdminPassword("", ""));
}

TEST(AdminPassword, DamagedHashAcceptsNothing) {
  // The entry equals the text after the prefix, so a fallback to comparing that tail would show.
  EXPECT_FALSE(VerifyAdminPassword("$argon2id$garbage", "garbage"));
  EXPECT_FALSE(VerifyAdminPassword("$argon2id$", ""));
}
