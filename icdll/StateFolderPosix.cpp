// The state folder on Linux: every file is reached through the folder's own
// descriptor with O_NOFOLLOW, and root's file rights are set aside per
// thread (fsuid, fsgid and the thread's groups; Linux keeps credentials per
// thread, only the C library's wrappers spread them to the whole process),
// so a desk program that loaded the library keeps root's rights everywhere
// else.
#include "icdll/StateFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/FileWrite.h"

namespace {

// Taken temporary names in a row before giving up: someone is racing us.
constexpr int kNameAttempts = 100;
constexpr mode_t kFolderMode = 0750;
constexpr mode_t kFileMode = 0640;

std::string SystemError(const std::string& what, const std::string& path,
                        int error) {
  return what + " " + path + ": " + std::strerror(error);
}

// The folder a missing path would be created in: the path itself when it
// exists (as a link, if it is one), else its nearest existing ancestor.
bool NearestExisting(std::string path, struct stat& info) {
  while (true) {
    if (lstat(path.c_str(), &info) == 0) return true;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) path = ".";
    else if (slash == 0) path = "/";
    else path.erase(slash);
    if (path == "." || path == "/") return lstat(path.c_str(), &info) == 0;
  }
}

std::string AccountName(uid_t uid, gid_t& group, bool& known) {
  std::vector<char> space(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  known = getpwuid_r(uid, &entry, space.data(), space.size(), &found) == 0 &&
          found;
  if (!known) return "uid " + std::to_string(uid);
  group = found->pw_gid;
  return found->pw_name;
}

// The calling thread's file rights set to one account's until Restore.
class TThreadAccount {
 public:
  bool Become(uid_t uid, gid_t gid) {
    const int count = getgroups(0, nullptr);
    if (count < 0) return false;
    FGroups.resize(static_cast<size_t>(count));
    if (getgroups(count, FGroups.data()) != count) return false;
    // The raw call: the C library's setgroups changes every thread.
    if (syscall(SYS_setgroups, 0, nullptr) != 0) return false;
    FGroupsDropped = true;
    FOldGroup = static_cast<gid_t>(setfsgid(gid));
    FOldUser = static_cast<uid_t>(setfsuid(uid));
    FSwitched = true;
    // Both calls answer the former value; asking again tells whether they
    // took effect (an id of -1 is never valid, so it changes nothing).
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == uid &&
           static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == gid;
  }
  void Restore() {
    if (FSwitched) {
      setfsuid(FOldUser);
      setfsgid(FOldGroup);
      FSwitched = false;
    }
    if (FGroupsDropped) {
      syscall(SYS_setgroups, FGroups.size(), FGroups.data());
      FGroupsDropped = false;
    }
  }

 private:
  std::vector<gid_t> FGroups;
  bool FGroupsDropped = false;
  bool FSwitched = false;
  uid_t FOldUser = 0;
  gid_t FOldGroup = 0;
};

}  // namespace

struct TStateFolder::TImpl {
  std::string Dir;  // without a trailing "/", except the root folder
  int DirFd = -1;
  int LockFd = -1;
  TThreadAccount Account;

  std::string PathOf(const std::string& name) const {
    return Dir == "/" ? Dir + name : Dir + "/" + name;
  }

  // Root: the account whose rights the work is done with, the owner of the
  // folder (or of where it is to be made). False with error when it cannot
  // be taken on; owner tells who that is.
  bool WorkAsOwner(uid_t& owner, std::string& error) {
    struct stat info {};
    if (!NearestExisting(Dir, info)) {
      error = SystemError("cannot reach state folder", Dir, errno);
      return false;
    }
    owner = info.st_uid;
    if (owner == 0) return true;
    gid_t group = info.st_gid;
    bool known = false;
    const std::string name = AccountName(owner, group, known);
    if ((known || group != 0) && Account.Become(owner, group)) return true;
    error = "root cannot work in " + Dir + " as its owner " + name +
            "; run " + program_invocation_short_name + " as that account" +
            (known ? ", e.g. runuser -u " + name + " -- " +
                         program_invocation_short_name + " ..."
                   : "");
    return false;
  }

  // mkdir -p, each new folder only for its owner and group.
  bool MakeFolders(std::string& error) const {
    for (size_t end = Dir.find('/', 1);; end = Dir.find('/', end + 1)) {
      const std::string part = Dir.substr(0, end);
      if (mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        error = SystemError("cannot create state folder", part, errno);
        return false;
      }
      if (end == std::string::npos) return true;
    }
  }

  // A regular file in the folder, never through a link, never blocking
  // (a FIFO planted there is refused, not waited on).
  int OpenFile(const std::string& name, int flags, std::string& error) const {
    const int fd = openat(DirFd, name.c_str(),
                          flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          kFileMode);
    const int failure = errno;
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
    if (fd >= 0) close(fd);
    error = fd >= 0 ? PathOf(name) + " is not a regular file"
            : failure == ELOOP
                ? PathOf(name) + " is a symbolic link: not followed"
                : SystemError("cannot open", PathOf(name), failure);
    errno = fd >= 0 ? EINVAL : failure;  // tells a missing file apart
    return -1;
  }
};

TStateFolder::TStateFolder(std::string dir) : F(std::make_unique<TImpl>()) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  F->Dir = dir.empty() ? "." : dir;
}

TStateFolder::~TStateFolder() {
  if (F->LockFd >= 0) close(F->LockFd);  // closing releases the lock
  if (F->DirFd >= 0) close(F->DirFd);
  F->Account.Restore();
}

bool TStateFolder::Open(bool create, std::string& error) {
  uid_t owner = 0;
  const bool root = geteuid() == 0;
  if (root && !F->WorkAsOwner(owner, error)) return false;
  if (create && !F->MakeFolders(error)) return false;
  F->DirFd = open(F->Dir.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (F->DirFd < 0) {
    if (errno == ENOENT && !create) return true;  // no encoder used yet
    error = errno == ELOOP || errno == ENOTDIR
                ? "state folder " + F->Dir +
                      " is not a folder (a symbolic link is not followed)"
                : SystemError("cannot use state folder", F->Dir, errno);
    return false;
  }
  struct stat info {};
  if (root && (fstat(F->DirFd, &info) != 0 || info.st_uid != owner)) {
    // Replaced between the look and the open: whoever did is not trusted.
    error = "state folder " + F->Dir + " changed its owner while opened";
    return false;
  }
  return true;
}

bool TStateFolder::Lock(const std::string& name, std::string& error) {
  if (F->DirFd < 0) {
    error = "state folder " + F->Dir + " is missing";
    return false;
  }
  F->LockFd = F->OpenFile(name, O_RDWR | O_CREAT, error);
  if (F->LockFd < 0) return false;
  // A lock of the open file on the whole file: it excludes another
  // process's lock, and the stand-in DLL's under Wine, which keeps a
  // Windows file lock as a POSIX record lock (flock would not meet it).
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int locked = -1;
  while ((locked = fcntl(F->LockFd, F_OFD_SETLKW, &whole)) != 0 && errno == EINTR) {
  }
  if (locked == 0) return true;
  error = SystemError("cannot lock", F->PathOf(name), errno);
  close(F->LockFd);
  F->LockFd = -1;
  return false;
}

bool TStateFolder::Read(const std::string& name, size_t maxBytes,
                        std::string& content, bool& exists,
                        std::string& error) const {
  content.clear();
  exists = false;
  if (F->DirFd < 0) return true;
  const int fd = F->OpenFile(name, O_RDONLY, error);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    error.clear();
    return true;
  }
  exists = true;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || content.size() + static_cast<size_t>(got) > maxBytes) break;
    content.append(chunk, static_cast<size_t>(got));
  }
  const int readError = errno;
  close(fd);
  if (got == 0) return true;
  error = got < 0 ? SystemError("cannot read", F->PathOf(name), readError)
                  : F->PathOf(name) + " is larger than " +
                        std::to_string(maxBytes) + " bytes";
  return false;
}

bool TStateFolder::Replace(const std::string& name, const std::string& content,
                           std::string& error) const {
  if (F->DirFd < 0) {
    error = "state folder " + F->Dir + " is missing";
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt) {
    temp = name + ".tmp." + RandomNameSuffix();
    fd = openat(F->DirFd, temp.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = SystemError("cannot create", F->PathOf(temp), errno);
    return false;
  }
  int failure = WriteAllToFile(fd, content) ? 0 : (errno ? errno : EIO);
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 &&
      renameat(F->DirFd, temp.c_str(), F->DirFd, name.c_str()) == 0)
    return true;
  error = failure ? SystemError("cannot write", F->PathOf(temp), failure)
                  : SystemError("cannot replace", F->PathOf(name), errno);
  unlinkat(F->DirFd, temp.c_str(), 0);
  return false;
}

std::string RunningProgramDir() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe = length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
  return exe.substr(0, exe.rfind('/') + 1);
}
