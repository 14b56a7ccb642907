// The one open of the files the programs keep: what it refuses, and that it
// never blocks.
#include "base/RegularFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

TEST(RegularFileTest, OnlyARegularFileIsOpenedAndNothingBlocks) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string& path, const TTempDir& dir)> Make;
    int Flags;
    std::string Problem;  // after the path; empty: opened
    bool Missing = false;
  };
  const std::vector<TCase> cases = {
      {"regular, read", [](auto& p, auto&) { WriteWholeFile(p, "x"); },
       O_RDONLY, ""},
      {"regular, append", [](auto& p, auto&) { WriteWholeFile(p, "x"); },
       O_WRONLY | O_APPEND, ""},
      {"missing, read", [](auto&, auto&) {}, O_RDONLY,
       ": No such file or directory", true},
      {"missing, created", [](auto&, auto&) {}, O_WRONLY | O_CREAT, ""},
      // Without a reader a FIFO opened for writing fails at once; for
      // reading it opens at once: both are refused, neither waits.
      {"FIFO, write", [](auto& p, auto&) { mkfifo(p.c_str(), 0600); },
       O_WRONLY | O_APPEND | O_CREAT,
       " is not a regular file but a FIFO; it is left alone"},
      {"FIFO, read", [](auto& p, auto&) { mkfifo(p.c_str(), 0600); }, O_RDONLY,
       " is not a regular file but a FIFO; it is left alone"},
      {"link", [](auto& p, auto& d) {
         WriteWholeFile(d.File("target"), "x");
         std::filesystem::create_symlink(d.File("target"), p);
       },
       O_RDONLY,
       " is not a regular file but a symbolic link, which is never followed; "
       "it is left alone"},
      {"folder", [](auto& p, auto&) { std::filesystem::create_directory(p); },
       O_RDONLY, " is not a regular file but a folder; it is left alone"},
      {"marked read-only", [](auto& p, auto&) {
         WriteWholeFile(p, "x");
         chmod(p.c_str(), 0444);
       },
       O_WRONLY | O_APPEND, " is marked read-only"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string path = dir.File("file");
    c.Make(path, dir);
    const TOpenedFile opened = OpenRegularFile(path, c.Flags, 0640);
    EXPECT_EQ(opened.Missing, c.Missing);
    if (c.Problem.empty()) {
      ASSERT_GE(opened.Fd, 0) << opened.Problem;
      EXPECT_EQ(fcntl(opened.Fd, F_GETFL) & O_NONBLOCK, 0);
      struct stat st {};
      ASSERT_EQ(fstat(opened.Fd, &st), 0);
      if (c.Flags & O_CREAT) {
        EXPECT_EQ(st.st_mode & 0777, 0640u);
      }
      close(opened.Fd);
    } else {
      EXPECT_EQ(opened.Fd, -1);
      EXPECT_EQ(opened.Problem, path + c.Problem);
    }
  }
}

}  // namespace
