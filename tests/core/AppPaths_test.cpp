/*
 * Checks that ExeDir gives the running program's folder, ending in a slash.
 */
#include "core/AppPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(AppPaths, ExeDirIsTheTestProgramsDirectory) {
  const std::string dir = ExeDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('/', dir.back());
  EXPECT_TRUE(std::filesystem::exists(dir + "core_tests"));
}
