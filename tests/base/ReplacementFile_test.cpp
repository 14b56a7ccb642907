// Replacing a file through a temporary file of our own making.
#include "base/ReplacementFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A leftover temporary file would show up here as a second entry beside the target.
int EntriesIn(const TTempDir& dir) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Dir()))
    ++count;
  return count;
}

TEST(ReplacementFileTest, ReplacesTheTargetWithExactlyTheModeAsked) {
  TTempDir dir;
  const std::string target = dir.File("out.csv");
  WriteWholeFile(target, "old");
  // With this mask a plain creation with 0640 would end up as 0600, so finding 0640 below shows
  // that the umask had no part in it.
  const mode_t oldMask = umask(077);  // the mode asked wins over the umask
  {
    TReplacementFile file(target, 0640);
    ASSERT_TRUE(file.Ok());
    EXPECT_EQ(file.TempPath().rfind(target + ".tmp-", 0), 0u);
    file.Stream() << "new " << 42;
    EXPECT_EQ("old", ReadWholeFile(target));  // nothing shows before commit
    EXPECT_TRUE(file.Commit());
  }
  umask(oldMask);
  EXPECT_EQ("new 42", ReadWholeFile(target));
  struct stat st {};
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(1, EntriesIn(dir));
}

TEST(ReplacementFileTest, UncommittedOrFailedLeavesTheTargetAndNoTrace) {
  TTempDir dir;
  const std::string target = dir.File("Option.ini");
  WriteWholeFile(target, "old");
  {
    // The scope ends without Commit, so it falls to the destructor to remove the temporary file
    // and leave the target as it was.
    TReplacementFile file(target, 0600);
    ASSERT_TRUE(file.Write("half"));
  }
  EXPECT_EQ("old", ReadWholeFile(target));
  EXPECT_EQ(1, EntriesIn(dir));

  // The folder "no" does not exist, so no temporary file can be created beside the target; the
  // cause stays readable in Error, and Commit reports failure.
  TReplacementFile missingFolder(dir.File("no/such"), 0600);
  EXPECT_FALSE(missingFolder.Ok());
  EXPECT_EQ(ENOENT, missingFolder.Error());
  EXPECT_FALSE(missingFolder.Commit());
}

}  // namespace
