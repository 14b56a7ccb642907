/*
 * Judges a library path by owner and mode bits, first of the file itself, then of each folder
 * named above it in the path. For a Windows library name the first of these folders is also
 * listed, and its other DLLs are held to the file's rule. The first problem found ends the walk
 * and is returned as the message.
 */
#include "encoderhost/LibraryTrust.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "encoderhost/EncoderHostOptions.h"

namespace {

bool OwnedByUs(const struct stat& info) {
  return info.st_uid == 0 || info.st_uid == geteuid();
}

// Mode 0755 leaves no bit under this mask; 0775 leaves the group's write bit and is refused.
bool WritableByOthers(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What is wrong with a file that is loaded as code (the library, or a DLL
// beside it); empty when nothing.
std::string WhyNotTrustedFile(const std::string& path, const struct stat& info,
                              const std::string& what) {
  // Works only if info came from lstat or a no-follow fstatat, as in both callers: plain stat
  // would describe the link's target.
  if (S_ISLNK(info.st_mode))
    return what + " is a symbolic link: put the file itself there";
  if (!S_ISREG(info.st_mode)) return what + " is not a file";
  if (!OwnedByUs(info))
    return what + " belongs to another account (uid " +
           std::to_string(info.st_uid) + "); make it root's (chown root: " +
           path + ")";
  if (WritableByOthers(info))
    return what + " is writable by others; make it read-only for them "
           "(chmod go-w " + path + ")";
  return "";
}

// Every other DLL in folder, as the library itself: the host loads the
// DLLs its library imports from there first.
std::string WhyNotTrustedNeighbours(const std::string& folder,
                                    const std::string& library) {
  // One descriptor serves the listing and the fstatat below, so names are looked up in the folder
  // that was listed even if its path changes meanwhile.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    return "cannot read the folder " + folder + " of " + library + ": " +
           std::strerror(errno);
  }
  std::string problem;
  int entries = 0;
  while (problem.empty()) {
    // readdir returns null both at the end and on failure, and only a failure sets errno, so it
    // must be cleared before each call.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0)
        problem = "cannot read the folder " + folder + " of " + library + ": " +
                  std::strerror(errno);
      break;
    }
    // Counts each entry, not just DLLs: the 10000th still passes, the 10001st is refused.
    if (++entries > kLibraryFolderEntryLimit) {
      problem = "the folder " + folder + " of " + library + " holds more than " +
                std::to_string(kLibraryFolderEntryLimit) +
                " entries; give the vendor's files a folder of their own";
      break;
    }
    const std::string name = entry->d_name;
    // Without the special case, the root folder would give "//a.dll", which would not match the
    // library's own "/a.dll" below.
    const std::string path = (folder == "/" ? "/" : folder + "/") + name;
    if (!IsWindowsLibraryName(name) || path == library) continue;
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
    const std::string why = WhyNotTrustedFile(
        path, info, path + ", beside " + library + " and loaded with it,");
    if (!why.empty()) problem = why;
  }
  // Closes fd as well, which fdopendir took over.
  closedir(dir);
  return problem;
}

}  // namespace

std::string WhyNotTrustedLibrary(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return "cannot use " + path + ": " + std::strerror(errno);
  std::string why = WhyNotTrustedFile(path, info, path);
  if (!why.empty()) return why;
  std::string folder = path;
  bool home = true;  // the library's own folder, the first one above it
  while (true) {
    // "/opt/enc/a.dll" leads to "/opt/enc", then "/opt", then "/".
    const std::string::size_type slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0)
      return "cannot use the folder " + folder + ": " + std::strerror(errno);
    if (!OwnedByUs(info))
      return "the folder " + folder + " of " + path +
             " belongs to another account (uid " + std::to_string(info.st_uid) +
             "); make it root's";
    if (WritableByOthers(info) && (home || !(info.st_mode & S_ISVTX)))
      return "the folder " + folder + " of " + path +
             " is writable by others, who could put another library there; "
             "give the library a folder of its own that only root can write "
             "(chmod go-w " + folder + ")";
    // Comes after the owner and mode checks on the folder, and only in the first round, while home
    // is still true.
    if (home && IsWindowsLibraryName(path)) {
      why = WhyNotTrustedNeighbours(folder, path);
      if (!why.empty()) return why;
    }
    home = false;
    // Cutting "/" again would give "/" and the loop would not end.
    if (folder == "/") break;
  }
  return "";
}
