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
      // The open guarded against a FIFO; the descriptor still must not
      // follow a link or leak into a child.
      EXPECT_NE(fcntl(opened.Fd, F_GETFD) & FD_CLOEXEC, 0);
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

// Reading stops at the file's end or at the bound, whichever comes first,
// across reads larger than one buffer, after what into already held.
TEST(RegularFileTest, ReadFileUpToStopsAtTheEndOrTheBound) {
  struct TCase {
    const char* Name;
    std::size_t FileBytes;
    std::string Held;
    std::size_t Bound;
    std::size_t Expected;  // into's size afterwards
  };
  const std::vector<TCase> cases = {
      {"smaller than the bound", 10, "", 100, 10},
      {"as large as the bound", 10, "", 10, 10},
      {"one byte past the bound shows", 11, "", 11, 11},
      {"larger: cut at the bound", 10, "", 4, 4},
      {"bytes already held count", 10, "abc", 5, 5},
      {"many buffers", 100000, "", 100001, 100000},
      {"many buffers, cut", 100000, "", 70000, 70000},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string content(c.FileBytes, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir.File("read");
    WriteWholeFile(path, content);
    const TOpenedFile file = OpenRegularFile(path, O_RDONLY);
    ASSERT_GE(file.Fd, 0);
    std::string into = c.Held;
    EXPECT_EQ(ReadFileUpTo(file.Fd, into, c.Bound), 0);
    close(file.Fd);
    ASSERT_EQ(into.size(), c.Expected);
    EXPECT_EQ(into.substr(c.Held.size()),
              content.substr(0, c.Expected - c.Held.size()));
  }
}

}  // namespace
