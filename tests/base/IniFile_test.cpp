/*
 * Runs TIniFile against real files in a temporary folder and compares values, whole file contents,
 * modes and owners. Reading falls back to the caller's default when a file, section, key or number
 * is missing or unusable, and creates nothing. Writing changes one key, keeps the other lines in
 * place and throws EIniFileException with the full path when it cannot save. Where modes matter,
 * the tests set them with chmod after creating the file, so the umask has no say in the starting
 * point.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/Errors.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Names of the files in the directory, to see that no temporary is left.
std::vector<std::string> Listing(const TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Dir()))
    names.push_back(entry.path().filename().string());
  // A directory is iterated in no particular order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectWriteFails(const std::string& path) {
  TIniFile ini(path);
  try {
    ini.WriteString("SysOption", "Password", "new");
    // FAIL returns from the function and does not throw, so the handler below sees only what
    // WriteString raised.
    FAIL() << "no error for " << path;
  } catch (const EIniFileException& e) {
    EXPECT_EQ("Unable to write to " + path, e.what());
  }
}

}  // namespace

TEST(IniFile, MissingFileGivesDefaultsAndIsNotCreated) {
  TTempDir dir;
  const TIniFile ini(dir.File("Option.ini"));
  EXPECT_EQ("COM1", ini.ReadString("DoorlockOption", "PortName", "COM1"));
  EXPECT_EQ(8886, ini.ReadInteger("SysOption", "DoorlockPortNo", 8886));
  EXPECT_TRUE(ini.ReadBool("SysOption", "X", true));
  EXPECT_FALSE(fs::exists(dir.File("Option.ini")));
}

// The rule is one optional minus, then decimal digits, or hex digits after 0x or $, with nothing
// left over. 0x22B6 is 8192 + 512 + 182 = 8886, and 007 is decimal 7. The sign counts before the
// range check, so -0x80000000 is the smallest int, while 0xFFFFFFFF is refused and does not wrap
// to -1.
TEST(IniFile, IntegerRule) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"8886", true, 8886},          {"-5", true, -5},
      {"0", true, 0},                {"007", true, 7},
      {"0x22B6", true, 8886},        {"0X22b6", true, 8886},
      {"$22B6", true, 8886},         {"-0x10", true, -16},
      {"-$10", true, -16},           {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"0x7FFFFFFF", true, 2147483647},
      {"-0x80000000", true, -2147483647 - 1},
      {"2147483648", false, 0},      {"-2147483649", false, 0},
      {"0xFFFFFFFF", false, 0},      {"99999999999999999999", false, 0},
      {"abc", false, 0},             {"", false, 0},
      {"-", false, 0},               {"0x", false, 0},
      {"$", false, 0},               {"12a", false, 0},
      {"+5", false, 0},              {"1 2", false, 0},
      {"0x1G", false, 0},            {"--1", false, 0},
      {"true", false, 0},            {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text must leave this value alone, so callers can put their default here
    // beforehand.
    int value = 42;
    EXPECT_EQ(c.ok, TryParseIniInteger(c.text, value));
    EXPECT_EQ(c.ok ? c.value : 42, value);
  }
}

TEST(IniFile, ReadsNamesCaseInsensitivelyAndTrimsValues) {
  TTempDir dir;
  WriteWholeFile(dir.File("a.ini"),
                 "top=ignored\r\n"
                 "; comment = not a key\r\n"
                 "[ sysoption ]\r\n"
                 "  PASSWORD =  two words  \r\n"
                 "password=second wins not\r\n"
                 "DoorlockPortNo= 0x22B6 \r\n"
                 "PolicePortNo=abc\r\n"
                 "Flag=2\r\n"
                 "Word=true\r\n"
                 "Empty=\r\n"
                 "Eq=a=b\r\n"
                 "[SYSOPTION]\r\n"
                 "Other=from the second section\r\n");
  // Of two equal keys the first wins, and of two equal sections only the first is searched, which
  // puts Other out of reach. A value starts after the first equals sign, so Eq yields a=b.
  const TIniFile ini(dir.File("a.ini"));
  EXPECT_EQ("two words", ini.ReadString("SysOption", "Password", "d"));
  EXPECT_EQ(8886, ini.ReadInteger("SysOption", "doorlockportno", 1));
  EXPECT_EQ(8885, ini.ReadInteger("SysOption", "PolicePortNo", 8885));
  EXPECT_TRUE(ini.ReadBool("SysOption", "Flag", false));
  // The word true is no integer, so the default comes back whichever it is; the next line asks
  // with the opposite default to show that.
  EXPECT_FALSE(ini.ReadBool("SysOption", "Word", false));
  EXPECT_TRUE(ini.ReadBool("SysOption", "Word", true));
  // A key that is present but empty yields the empty text and not the default.
  EXPECT_EQ("", ini.ReadString("SysOption", "Empty", "d"));
  EXPECT_EQ("a=b", ini.ReadString("SysOption", "Eq", "d"));
  EXPECT_EQ("d", ini.ReadString("SysOption", "Other", "d"));  // first section only
  EXPECT_EQ("d", ini.ReadString("SysOption", "top", "d"));
  EXPECT_EQ("d", ini.ReadString("Missing", "Password", "d"));
}

TEST(IniFile, GbkFileIsReadAsGbk) {
  TTempDir dir;
  // "[sys]\nname=门锁接口" as an older installation wrote it, in GBK.
  WriteWholeFile(dir.File("info.ini"),
                 "[sys]\r\nname=\xC3\xC5\xCB\xF8\xBD\xD3\xBF\xDA\r\n");
  // The first two bytes, C3 C5, cannot be UTF-8, since a C3 lead byte needs a follower from 80 to
  // BF. The caller gets UTF-8 whatever the file held.
  EXPECT_EQ("门锁接口",
            TIniFile(dir.File("info.ini")).ReadString("sys", "name", ""));
}

TEST(IniFile, WriteKeepsEverythingElseInPlace) {
  TTempDir dir;
  const std::string path = dir.File("Option.ini");
  WriteWholeFile(path,
                 "; kept comment\r\n"
                 "[DoorlockOption]\r\n"
                 "PortName=COM3\r\n"
                 "DelayMinutes=5\r\n"
                 "\r\n"
                 "[Other]\r\n"
                 "Unknown=keep me\r\n");
  TIniFile ini(path);
  ini.WriteInteger("doorlockoption", "delayminutes", -10);
  ini.WriteBool("DoorlockOption", "SaveDoorlockRecord", true);
  ini.WriteString("SysOption", "Password", "门锁");
  // The existing line is replaced where it stands, in the spelling of the call. A new key goes
  // after the last key of its section, ahead of the blank line, and a new section goes to the end
  // after a blank line of its own. The CR LF endings of the file are used for the new lines too.
  EXPECT_EQ(
      "; kept comment\r\n"
      "[DoorlockOption]\r\n"
      "PortName=COM3\r\n"
      "delayminutes=-10\r\n"
      "SaveDoorlockRecord=1\r\n"
      "\r\n"
      "[Other]\r\n"
      "Unknown=keep me\r\n"
      "\r\n"
      "[SysOption]\r\n"
      "Password=门锁\r\n",
      ReadWholeFile(path));
  EXPECT_EQ(-10, ini.ReadInteger("DoorlockOption", "DelayMinutes", 0));
}

TEST(IniFile, WriteCreatesNewFileWithItsSection) {
  TTempDir dir;
  const std::string path = dir.File("Option.ini");
  TIniFile ini(path);
  ini.WriteString("SysOption", "Password", "x");
  ini.WriteInteger("SysOption", "DoorlockPortNo", 8886);
  // With no existing lines to follow, a new file gets plain LF endings.
  EXPECT_EQ("[SysOption]\nPassword=x\nDoorlockPortNo=8886\n",
            ReadWholeFile(path));
  EXPECT_EQ(std::vector<std::string>{"Option.ini"}, Listing(dir));
  // It holds the password's hash: the owner's alone.
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // The mask drops the file type bits and keeps the permission and special bits.
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST(IniFile, ANewFileRootWritesInAnotherAccountsFolderIsThatAccounts) {
  // The settings a desk run by root saves among the service's files must
  // stay readable by the service.
  TTempDir dir;
  // Giving a folder to another account takes root's rights; without them the assertion ends the
  // test here.
  ASSERT_EQ(0, chown(dir.Dir().c_str(), 65534, 65534));
  const std::string path = dir.File("Option.ini");
  TIniFile(path).WriteString("SysOption", "Password", "x");
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(65534u, st.st_uid);
  EXPECT_EQ(65534u, st.st_gid);
}

TEST(IniFile, RewriteTakesAwayAccessForOthers) {
  TTempDir dir;
  const std::string path = dir.File("Option.ini");
  WriteWholeFile(path, "[S]\nk=1\n");
  ASSERT_EQ(0, chmod(path.c_str(), 0664));
  TIniFile(path).WriteString("S", "k", "2");
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  // Only the last digit is cleared: 0664 becomes 0660, and the group keeps its access.
  EXPECT_EQ(0660u, st.st_mode & 07777);
}

TEST(IniFile, GbkFileIsRewrittenAsUtf8) {
  TTempDir dir;
  const std::string path = dir.File("info.ini");
  WriteWholeFile(path, "[sys]\nname=\xC3\xC5\xCB\xF8\n");
  TIniFile(path).WriteString("sys", "port", "1");
  // The whole file changes its encoding, including the name line that the call did not touch;
  // otherwise one file would hold two encodings.
  EXPECT_EQ("[sys]\nname=门锁\nport=1\n", ReadWholeFile(path));
}

TEST(IniFile, WriteKeepsPermissionBitsAndSymbolicLinks) {
  TTempDir dir;
  const std::string real = dir.File("real.ini");
  WriteWholeFile(real, "[S]\nk=1\n");
  // 0640 grants nothing to others, so it must survive a rewrite unchanged.
  ASSERT_EQ(0, chmod(real.c_str(), 0640));
  fs::create_symlink(real, dir.File("link.ini"));
  TIniFile(dir.File("link.ini")).WriteString("S", "k", "2");
  EXPECT_TRUE(fs::is_symlink(dir.File("link.ini")));
  // The write goes through the link to its target; replacing the link itself would leave the real
  // file with the old value.
  EXPECT_EQ("[S]\nk=2\n", ReadWholeFile(real));
  struct stat st {};
  ASSERT_EQ(0, stat(real.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(IniFile, UnwritableFileThrowsAndStaysIntact) {
  TTempDir dir;
  const std::string original = "[SysOption]\r\nPassword=old\r\n";

  const std::string readOnly = dir.File("readonly.ini");
  WriteWholeFile(readOnly, original);
  // Root can open a file for writing whatever its mode, so under root the refusal has to come from
  // a look at the mode bits and not from a failed open.
  ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));
  ExpectWriteFails(readOnly);
  EXPECT_EQ(original, ReadWholeFile(readOnly));

  fs::create_directory(dir.File("dir.ini"));
  ExpectWriteFails(dir.File("dir.ini"));
  EXPECT_TRUE(fs::is_directory(dir.File("dir.ini")));

  ExpectWriteFails(dir.File("missing/Option.ini"));

  // Neither a leftover temporary file nor the missing folder may appear after the failed writes.
  EXPECT_EQ((std::vector<std::string>{"dir.ini", "readonly.ini"}),
            Listing(dir));
}

TEST(IniFile, ErrorNamesTheFullPathOfARelativeName) {
  TTempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.Dir());
  fs::create_directory("Option.ini");
  try {
    TIniFile("Option.ini").WriteString("S", "k", "v");
    // Unlike FAIL, this does not return, so the working directory, which the whole process shares,
    // is still put back below.
    ADD_FAILURE() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ("Unable to write to " + dir.File("Option.ini"), e.what());
  }
  fs::current_path(before);
}

TEST(IniFile, ASymbolicLinkReadsAsNoFile) {
  // Planted by another account, a link would make a root-run program read
  // whatever it points at as its settings.
  TTempDir dir;
  WriteWholeFile(dir.File("elsewhere.ini"), "[SysOption]\nDoorlockPortNo=9999\n");
  std::filesystem::create_symlink(dir.File("elsewhere.ini"), dir.File("Option.ini"));
  EXPECT_EQ(8886, TIniFile(dir.File("Option.ini"))
                      .ReadInteger("SysOption", "DoorlockPortNo", 8886));
  // Read by its own name the same file gives 9999, so the 8886 above is the default and not the
  // file's content.
  EXPECT_EQ(9999, TIniFile(dir.File("elsewhere.ini"))
                      .ReadInteger("SysOption", "DoorlockPortNo", 8886));
}
