#include "base/RegularFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const int kAlwaysFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link, which is never followed";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string NotRegular(const std::string& path, mode_t mode) {
  return path + " is not a regular file but " + KindOf(mode) +
         "; it is left alone";
}

// Why an open failed, in words that name the file.
std::string OpenFailure(const std::string& path, int error, bool creating,
                        bool& wrongKind) {
  struct stat st {};
  wrongKind = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (wrongKind) return NotRegular(path, st.st_mode);
  if (creating && error == EACCES)
    return "the folder " + FolderOfPath(path) +
           " is not writable: " + std::strerror(error);
  return path + ": " + std::strerror(error);
}

std::string UserName(uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  return user ? user->pw_name : "uid " + std::to_string(uid);
}

// Root made the file in a folder another account owns: the file becomes
// that account's, as if it had made it. Empty when done or not needed.
std::string GiveToFolderOwner(const std::string& path, int fd) {
  uid_t owner = 0;
  gid_t group = 0;
  if (!FolderOwnerFor(path, owner, group)) return "";
  if (::fchown(fd, owner, group) == 0) return "";
  return path + " was made by root in the folder " + FolderOfPath(path) +
         " of " + UserName(owner) + " and could not be given to it (" +
         std::strerror(errno) + "); run the program as " + UserName(owner) +
         " (sudo -u " + UserName(owner) + ")";
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderOwnerFor(const std::string& path, uid_t& owner, gid_t& group) {
  if (::geteuid() != 0) return false;
  struct stat folder {};
  if (::stat(FolderOfPath(path).c_str(), &folder) != 0 || folder.st_uid == 0)
    return false;
  owner = folder.st_uid;
  group = folder.st_gid;
  return true;
}

TOpenedFile OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  TOpenedFile opened;
  const bool creating = (flags & O_CREAT) != 0;
  const int openFlags = (flags & ~(O_CREAT | O_EXCL)) | kAlwaysFlags;
  bool created = false;
  int fd = ::open(path.c_str(), openFlags);
  if (fd < 0 && errno == ENOENT && creating) {
    fd = ::open(path.c_str(), openFlags | O_CREAT | O_EXCL, mode);
    created = fd >= 0;
    // Made by someone else meanwhile: open that one.
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), openFlags);
  }
  if (fd < 0) {
    const int error = errno;
    opened.Missing = error == ENOENT;
    opened.Problem = OpenFailure(path, error, creating, opened.WrongKind);
    return opened;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    opened.Problem = path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    opened.WrongKind = true;
    opened.Problem = NotRegular(path, st.st_mode);
  } else if ((flags & O_ACCMODE) != O_RDONLY && (st.st_mode & 0222) == 0) {
    opened.Problem = path + " is marked read-only";
  } else if (created) {
    // The mode exactly, whatever the umask took away.
    ::fchmod(fd, mode);
    opened.Problem = GiveToFolderOwner(path, fd);
    if (!opened.Problem.empty()) ::unlink(path.c_str());
  }
  // O_NONBLOCK stays: it means nothing to a regular file's reads and writes,
  // and clearing it would cost two more system calls on every log entry.
  if (!opened.Problem.empty()) {
    ::close(fd);
    return opened;
  }
  opened.Fd = fd;
  return opened;
}

std::string WhyCannotWrite(const std::string& path, mode_t mode) {
  const TOpenedFile opened =
      OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, mode);
  if (opened.Fd >= 0) ::close(opened.Fd);
  return opened.Problem;
}

int ReadFileUpTo(int fd, std::string& into, std::size_t bound) {
  // Small enough for a connection thread's stack; the files are small.
  char buffer[8192];
  while (into.size() < bound) {
    const std::size_t want = std::min(sizeof buffer, bound - into.size());
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return 0;
}
