// The stand-in encoder's state folder when root runs the desk or
// encoder-sim in it: names planted there by the service account never make
// root write, create or read through them, and in a folder of another
// account's root works as that account.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/SimulatedEncoder.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // the service account of these tests
constexpr gid_t kNogroup = 65534;

class StateFolder : public SimulatedEncoderTest {
 protected:
  void SetUp() override {
    SimulatedEncoderTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as a desk run by root";
    fs::create_directories(StateDir());
    // Outside the folder: what a planted name points at.
    fs::create_directories(Scratch.File("outside"));
  }

  std::string Outside(const std::string& name) const {
    return Scratch.File("outside/" + name);
  }
  void Plant(const std::string& name, const std::string& target) const {
    fs::create_symlink(target, StateDir() + name);
  }
  // encoder-sim bounded by a short wait: today's code waited on a FIFO.
  TProgramRun QuickSim(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--dir", StateDir()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(EncoderSimPath(), all, 10);
  }
};

uid_t OwnerOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// The temporary file's name is not predictable: one planted at the name
// today's code used (the process id) is skipped, and what it points at is
// never written.
TEST_F(StateFolder, APlantedTemporaryNameIsNotWrittenThrough) {
  WriteWholeFile(Outside("shadow"), "root:secret\n");
  Plant("port0.state.tmp." + std::to_string(getpid()), Outside("shadow"));

  ASSERT_EQ(IcDll.OpenPort(0), 0);
  EXPECT_EQ(IcDll.Beep(), 0);
  EXPECT_EQ(ReadWholeFile(Outside("shadow")), "root:secret\n");
  EXPECT_FALSE(fs::is_symlink(StateDir() + "port0.state"));
  EXPECT_EQ(Beeps(), "1");
  // Every temporary file was renamed into place or removed.
  for (const auto& entry : fs::directory_iterator(StateDir()))
    EXPECT_TRUE(entry.path().filename() == "port0.state" ||
                entry.path().filename() == "port0.lock" ||
                entry.is_symlink())
        << entry.path();
}

// A link or another kind of file in place of the state or the lock file is
// refused with a message naming it: not read, not written, not created
// through, and never waited on.
TEST_F(StateFolder, ALinkOrNonRegularFileInPlaceOfAStateFileIsRefused) {
  struct TCase {
    const char* Name;
    const char* Plant;  // "link" to an outside file, or "fifo"
    const char* Shown;  // what the refusal names
  };
  const TCase cases[] = {
      {"port0.state", "link", "port0.state is a symbolic link"},
      {"port0.lock", "link", "port0.lock is a symbolic link"},
      {"port0.state", "fifo", "port0.state is not a regular file"},
      {"port0.lock", "fifo", "port0.lock is not a regular file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " as " + c.Plant);
    fs::remove_all(StateDir());
    fs::remove_all(Scratch.File("outside"));
    fs::create_directories(StateDir());
    fs::create_directories(Scratch.File("outside"));
    // A valid state outside, which a read through the link would show.
    WriteWholeFile(Outside("victim"), "card blank\n");
    const std::string planted = std::string(c.Plant) == "link"
                                    ? Outside(std::string(c.Name) == "port0.lock"
                                                  ? "created-by-root"
                                                  : "victim")
                                    : "";
    if (planted.empty())
      ASSERT_EQ(mkfifo((StateDir() + c.Name).c_str(), 0600), 0);
    else
      Plant(c.Name, planted);

    const TProgramRun put = QuickSim({"put", "written by root"});
    EXPECT_EQ(put.ExitCode, 1);
    EXPECT_NE(put.Err.find(c.Shown), std::string::npos) << put.Err;
    EXPECT_NE(IcDll.OpenPort(0), 0);
    if (std::string(c.Name) == "port0.state") {
      const TProgramRun show = QuickSim({"show"});
      EXPECT_EQ(show.ExitCode, 1) << show.Out;
      EXPECT_NE(show.Err.find(c.Shown), std::string::npos) << show.Err;
    }
    EXPECT_EQ(ReadWholeFile(Outside("victim")), "card blank\n");
    EXPECT_FALSE(fs::exists(Outside("created-by-root")));
  }
}

// Root in a folder the service account owns works with that account's
// rights: what it makes belongs to the account (the service can go on
// using it), and a hard link the account planted to a file only root may
// read is as closed to root as to the account. The process keeps root's
// rights outside the call.
TEST_F(StateFolder, RootWorksAsTheAccountThatOwnsTheFolder) {
  ASSERT_EQ(chmod(Scratch.Dir().c_str(), 0755), 0);
  const std::string owned = Scratch.File("service") + "/";
  fs::create_directories(owned);
  ASSERT_EQ(chown(owned.c_str(), kNobody, kNogroup), 0);

  // Folder missing: made inside the account's folder, as the account.
  const std::string encoders = owned + "encoder-state/";
  TSimulatedEncoders service(encoders);
  const TProgramRun put = service.Sim({"put", "1234"});
  ASSERT_EQ(put.ExitCode, 0) << put.Err;
  EXPECT_EQ(OwnerOf(encoders), kNobody);
  EXPECT_EQ(OwnerOf(encoders + "port0.state"), kNobody);
  EXPECT_EQ(OwnerOf(encoders + "port0.lock"), kNobody);

  // The library in this (root) process: the same, and root afterwards.
  ASSERT_EQ(IcDll.OpenPort(1), 0);
  EXPECT_EQ(IcDll.Beep(), 0);
  EXPECT_EQ(OwnerOf(encoders + "port1.state"), kNobody);
  EXPECT_EQ(setfsuid(static_cast<uid_t>(-1)), 0);
  EXPECT_EQ(setfsgid(static_cast<gid_t>(-1)), 0);
  WriteWholeFile(Scratch.File("root-still"), "x");
  EXPECT_EQ(OwnerOf(Scratch.File("root-still")), 0u);

  // A hard link to a file of root's that the account cannot read.
  const std::string secret = Scratch.File("secret");
  WriteWholeFile(secret, "card blank\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(link(secret.c_str(), (encoders + "port2.state").c_str()), 0);
  const TProgramRun show = service.Sim({"--port", "2", "show"});
  EXPECT_EQ(show.ExitCode, 1) << show.Out;
  EXPECT_NE(show.Err.find("Permission denied"), std::string::npos) << show.Err;
  EXPECT_EQ(ReadWholeFile(secret), "card blank\n");
}

}  // namespace
