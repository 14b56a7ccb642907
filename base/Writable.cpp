/*
 * Checks the folder first and then the file, returning the first obstacle as text for the
 * operator, without creating or opening anything.
 */
#include "base/Writable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

std::string WhyNotWritable(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string folder =
      file.has_parent_path() ? file.parent_path().string() : ".";
  // Writing a file anew (the settings, Client.db's journal) needs the folder.
  if (::access(folder.c_str(), W_OK) != 0)
    return "the folder " + folder + " is not writable: " +
           std::strerror(errno);
  struct stat st {};
  // A missing file is fine here, as its folder has just proved writable.
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "" : path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  // Root passes access() whatever the mode, so the bits are tested themselves: 0444 & 0222 is 0.
  if ((st.st_mode & 0222) == 0) return path + " is marked read-only";
  if (::access(path.c_str(), W_OK) != 0)
    return path + " is not writable: " + std::strerror(errno);
  return "";
}
