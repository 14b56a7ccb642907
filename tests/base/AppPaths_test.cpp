/*
 * Checks where the program finds its folders: beside its executable, unless a Folders.ini there
 * names others. The table test gives AppFoldersFor a scratch folder as the program's, while the
 * others use the real one or fixed paths. Expected folders end in a slash.
 */
#include "base/AppPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

TEST(AppPaths, ExeDirIsTheTestProgramsDirectory) {
  const std::string dir = ExeDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ('/', dir.back());
  // Holds only while the test program is built under this name.
  EXPECT_TRUE(std::filesystem::exists(dir + "base_tests"));
}

namespace {

struct TFoldersCase {
  const char* Name;
  const char* FoldersIni;  // null: no Folders.ini at all
  const char* Config;      // expected, relative to the scratch folder when not absolute
  const char* State;
  const char* Logs;
};

// Turns a table value into a full path: "" gives the scratch folder itself, "state/" a folder
// inside it, and "/srv/logs/" stays as it is.
std::string Expected(const std::string& dir, const char* value) {
  const std::string text = value;
  return !text.empty() && text.front() == '/' ? text : dir + text;
}

}  // namespace

TEST(AppPaths, FoldersComeFromFoldersIniBesideTheProgramElseAreItsOwn) {
  // Some paths lack the final slash, which must be added, and one case spells section and key in
  // lower case.
  const TFoldersCase cases[] = {
      {"no file", nullptr, "", "", ""},
      {"empty section", "[Folders]\n", "", "", ""},
      {"all three",
       "[Folders]\nConfig=/etc/lockbridge\nState=/var/lib/lockbridge/\n"
       "Logs=/var/log/lockbridge\n",
       "/etc/lockbridge/", "/var/lib/lockbridge/", "/var/log/lockbridge/"},
      {"one of them", "[folders]\nlogs=/srv/logs\n", "", "", "/srv/logs/"},
      {"relative is beside the program", "[Folders]\nState=state\n", "",
       "state/", ""},
  };
  for (const TFoldersCase& each : cases) {
    SCOPED_TRACE(each.Name);
    // A new folder for each case, so that no Folders.ini carries over to the next.
    TTempDir dir;
    const std::string exeDir = dir.Dir();
    if (each.FoldersIni) WriteWholeFile(dir.File("Folders.ini"), each.FoldersIni);
    const TAppFolders folders = AppFoldersFor(exeDir);
    EXPECT_EQ(Expected(exeDir, each.Config), folders.Config);
    EXPECT_EQ(Expected(exeDir, each.State), folders.State);
    EXPECT_EQ(Expected(exeDir, each.Logs), folders.Logs);
  }
}

// Needs the test program's folder to have no Folders.ini that names other places.
TEST(AppPaths, TheBuildFolderKeepsEverythingBesideThePrograms) {
  const TAppFolders folders = AppFolders();
  EXPECT_EQ(ExeDir(), folders.Config);
  EXPECT_EQ(ExeDir(), folders.State);
  EXPECT_EQ(ExeDir(), folders.Logs);
}

TEST(AppPaths, HelpNamesEachFolderWithWhatItHolds) {
  const TAppFolders folders{"/etc/lockbridge/", "/var/lib/lockbridge/",
                            "/var/log/lockbridge/"};
  const std::string server = FoldersHelp(folders, true);
  EXPECT_NE(server.find("Folders.ini"), std::string::npos) << server;
  EXPECT_NE(server.find("Config  /etc/lockbridge/  Option.ini\n"),
            std::string::npos) << server;
  EXPECT_NE(server.find("State   /var/lib/lockbridge/  Client.db"),
            std::string::npos) << server;
  EXPECT_NE(server.find("Logs    /var/log/lockbridge/  the daily logs\n"),
            std::string::npos) << server;
  // With false, the help must leave out the state folder altogether.
  EXPECT_EQ(FoldersHelp(folders, false).find("State"), std::string::npos);
}
