// Where the server keeps its files: beside itself by default, in the
// folders that Folders.ini names when installed; and never through a
// symbolic link that another account could have planted there.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/DateTime.h"
#include "base/LogFile.h"
#include "tests/support/ClientDbRows.h"
#include "tests/support/ServerUnderTest.h"

namespace fs = std::filesystem;

namespace {

}  // namespace

TEST(Folders, FoldersIniSendsSettingsStateAndLogsToTheirFolders) {
  TServerSetup setup;
  setup.SeparateFolders = true;
  setup.CopyClientDb = true;
  setup.DoorlockOptionLines = "SaveDoorlockRecord=1\n";
  TServerUnderTest server(setup);
  ASSERT_TRUE(server.Start());  // the port came from etc/Option.ini
  ASSERT_TRUE(server.EncoderSim({"put"}).ExitCode == 0);
  EXPECT_NE(std::string::npos,
            server.Send(IssueCardForRoom(808) + '\0').Bytes.find(
                "<ResultCode>200</ResultCode>"));
  EXPECT_EQ(0, server.Stop());

  EXPECT_NE(std::string::npos, server.Log().find("IssueCard")) << server.LogPath();
  EXPECT_EQ(1u, ClientDbRows(server.ClientDbPath(),
                             "SELECT * FROM T_IssueCardRecord").size());
  // Nothing of the run lands beside the program.
  for (const auto& entry : fs::directory_iterator(server.Dir().Dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name != "Option.ini" && name != "Client.db" &&
                name.find(".LOG") == std::string::npos)
        << name;
  }
  // The daily log is the owner's and the group's alone: it names guests.
  struct stat st {};
  ASSERT_EQ(0, stat(server.LogPath().c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(Folders, PlantedSymlinksAreNeverFollowed) {
  // As the service account could plant them: the daily log and Client.db
  // as links to a file only root may write.
  TTempDir outside;
  const std::string target = outside.File("root-only");
  WriteWholeFile(target, "untouched\n");
  chmod(target.c_str(), 0600);

  TServerSetup setup;
  setup.SeparateFolders = true;
  TServerUnderTest server(setup);
  const std::string logPath = LogFileNameFor(server.LogDir(), Now());
  fs::create_symlink(target, logPath);
  fs::create_symlink(target, server.ClientDbPath());
  ASSERT_TRUE(server.Start());
  EXPECT_NE(std::string::npos, server.Send(kReadCard).Bytes.find("</DoorResponse>"));
  EXPECT_EQ(0, server.Stop());

  EXPECT_EQ("untouched\n", ReadWholeFile(target));
  EXPECT_TRUE(fs::is_symlink(logPath));
  EXPECT_TRUE(fs::is_symlink(server.ClientDbPath()));
  struct stat st {};
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(Folders, FilesRootMakesInTheSitesFolderAreTheSites) {
  // A desk program run by root in the service's folder: the log it starts
  // is the folder owner's, so that the service can go on writing it.
  const passwd* service = getpwnam("nobody");
  ASSERT_NE(service, nullptr);
  TServerUnderTest server;
  const std::string folder = server.Dir().File("");
  ASSERT_EQ(0, chown(folder.c_str(), service->pw_uid, service->pw_gid));
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(0, server.Stop());
  struct stat st {};
  ASSERT_EQ(0, stat(server.LogPath().c_str(), &st));
  EXPECT_EQ(service->pw_uid, st.st_uid);
  EXPECT_EQ(service->pw_gid, st.st_gid);
  EXPECT_EQ(0640u, st.st_mode & 0777);
}
