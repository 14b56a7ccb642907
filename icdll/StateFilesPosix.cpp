/*
 * Locks, reads and replaces the simulated encoders' state files with POSIX calls. Reading and
 * replacing take no lock themselves, so a caller that changes a file must hold a TStateFileLock
 * from before the read until after the replace. Failures come back as false with a text in error.
 */
#include "icdll/StateFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads errno when called, so call it before any cleanup that may change errno.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

struct TStateFileLock::TImpl {
  // -1 means the lock is not held; both failure paths of the constructor end with it.
  int Fd = -1;
  std::string Error;
};

TStateFileLock::TStateFileLock(const std::string& path) : F(new TImpl) {
  // A write lock needs a descriptor open for writing. O_CLOEXEC keeps a started program from
  // inheriting the descriptor and so holding the lock on.
  F->Fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (F->Fd < 0) {
    F->Error = ErrnoText("cannot open", path);
    return;
  }
  // A lock of the open file (not of the process), on the whole file: it
  // excludes another thread's, another process's, and Wine's locks alike.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  // Start and length stay zero, and a zero length reaches to the end of the file however it grows.
  whole.l_whence = SEEK_SET;
  int locked = -1;
  while ((locked = fcntl(F->Fd, F_OFD_SETLKW, &whole)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    F->Error = ErrnoText("cannot lock", path);
    close(F->Fd);
    F->Fd = -1;
  }
}

TStateFileLock::~TStateFileLock() {
  if (F->Fd >= 0) close(F->Fd);  // closing releases the lock
}

bool TStateFileLock::Held(std::string& error) const {
  if (F->Fd < 0) error = F->Error;
  return F->Fd >= 0;
}

bool MakeStateDir(const std::string& dir, std::string& error) {
  std::error_code failure;
  fs::create_directories(dir, failure);
  if (failure || !fs::is_directory(dir)) {
    error = "cannot use state directory " + dir +
            (failure ? ": " + failure.message() : ": not a directory");
    return false;
  }
  return true;
}

bool ReadStateFile(const std::string& path, std::string& content, bool& exists,
                   std::string& error) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!in) {
    if (!fs::exists(path)) return true;
    error = ErrnoText("cannot read", path);
    return false;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  content = whole.str();
  return true;
}

bool ReplaceStateFile(const std::string& path, const std::string& content,
                      std::string& error) {
  // Kept in the same folder, so that the rename stays within one file system.
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    // Brings out buffered write errors, such as a full disk, before the stream is checked.
    out.flush();
    if (!out) {
      error = ErrnoText("cannot write", temp);
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = ErrnoText("cannot replace", path);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string RunningProgramDir() {
  std::error_code ignored;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ignored);
  return exe.parent_path().string() + "/";
}
