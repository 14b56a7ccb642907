// What the trust check lets lockbridge load: a library in a folder of the
// vendor's that only root can write, the Windows library's neighbours
// (which its host loads first) held to the same rule. Root runs these
// tests, so every refusal here comes from the modes and owners, which is
// what the check reads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "encoderhost/LibraryTrust.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uid_t kOtherAccount = 65534;  // nobody

struct TTrustCase {
  const char* Name;
  const char* Library;  // in the vendor's folder
  std::function<void(const std::string& folder)> Spoil;
  const char* Expected;  // part of the refusal; empty: trusted
};

TEST(LibraryTrust, TheLibrarysFolderAndItsDllsAreHeldToTheLibrarysRule) {
  const auto chmodOf = [](const char* name, mode_t mode) {
    return [=](const std::string& folder) {
      chmod((folder + name).c_str(), mode);
    };
  };
  const TTrustCase cases[] = {
      {"a vendor's folder as it should be", "ICDLL.dll", nullptr, ""},
      {"the folder writable by others", "ICDLL.dll", chmodOf("", 0777),
       "ICDLL.dll is writable by others, who could put another library there; "
       "give the library a folder of its own"},
      {"the folder sticky and writable by others: a planted helper would load",
       "ICDLL.dll", chmodOf("", 01777), "is writable by others"},
      {"a helper DLL writable by others", "ICDLL.dll", chmodOf("vdep.dll", 0666),
       "ICDLL.dll and loaded with it, is writable by others; make it read-only "
       "for them (chmod go-w "},
      {"a helper DLL of another account", "ICDLL.dll",
       [](const std::string& folder) {
         lchown((folder + "vdep.dll").c_str(), kOtherAccount, kOtherAccount);
       },
       "vdep.dll, beside "},
      {"a helper DLL (any case) that is a link", "ICDLL.dll",
       [](const std::string& folder) {
         symlink("/tmp/elsewhere.dll", (folder + "EXTRA.DLL").c_str());
       },
       "EXTRA.DLL, beside "},
      {"the library writable by others", "ICDLL.dll", chmodOf("ICDLL.dll", 0664),
       "ICDLL.dll is writable by others; make it read-only for them"},
      {"a settings file is no code", "ICDLL.dll", chmodOf("vendor.ini", 0666), ""},
      {"a Linux library does not load the DLLs beside it", "libICDLL.so",
       chmodOf("vdep.dll", 0666), ""},
  };
  for (const TTrustCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir scratch;
    const std::string folder = scratch.File("vendor") + "/";
    std::filesystem::create_directory(folder);
    chmod(scratch.Dir().c_str(), 0755);
    chmod(folder.c_str(), 0755);
    for (const char* name : {"ICDLL.dll", "libICDLL.so", "vdep.dll", "vendor.ini"}) {
      WriteWholeFile(folder + name, "MZ");
      chmod((folder + name).c_str(), 0644);
    }
    if (c.Spoil) c.Spoil(folder);
    const std::string why = WhyNotTrustedLibrary(folder + c.Library);
    if (std::string(c.Expected).empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.Expected), std::string::npos) << why;
    }
  }
}

}  // namespace
