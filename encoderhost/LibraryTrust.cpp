#include "encoderhost/LibraryTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool OwnedByUs(const struct stat& info) {
  return info.st_uid == 0 || info.st_uid == geteuid();
}

}  // namespace

std::string WhyNotTrustedLibrary(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0)
    return "cannot use " + path + ": " + std::strerror(errno);
  if (S_ISLNK(info.st_mode))
    return path + " is a symbolic link: name the library file itself";
  if (!S_ISREG(info.st_mode)) return path + " is not a file";
  if (!OwnedByUs(info))
    return path + " belongs to another account (uid " +
           std::to_string(info.st_uid) + "); make it root's";
  if (info.st_mode & (S_IWGRP | S_IWOTH))
    return path + " is writable by others; make it read-only for them";
  std::string folder = path;
  while (true) {
    const std::string::size_type slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    if (stat(folder.c_str(), &info) != 0)
      return "cannot use the folder " + folder + ": " + std::strerror(errno);
    if (!OwnedByUs(info))
      return "the folder " + folder + " of " + path +
             " belongs to another account (uid " + std::to_string(info.st_uid) +
             "); make it root's";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
      return "the folder " + folder + " of " + path +
             " is writable by others, who could put another library there";
    if (folder == "/") break;
  }
  return "";
}
