// The file operations of the simulated encoders' state: the one part of the
// stand-in encoder that differs between Linux (StateFilesPosix.cpp) and
// its Windows DLL (StateFilesWindows.cpp, run by Wine). Both sides take the
// same lock on the same lock file, so that encoder-sim on Linux and the DLL
// under Wine never change an encoder at once: Wine keeps a Windows file
// lock as a POSIX record lock, which the Linux side's open-file-description
// lock meets.
//
// Paths are Linux paths ("/"-separated, UTF-8); the Windows side converts
// them. Plain functions and one small lock type; any thread.
#pragma once

#include <memory>
#include <string>

// Holds an exclusive lock on the file at path, created when missing, for its
// lifetime; waits while another process holds it.
class TStateFileLock {
 public:
  explicit TStateFileLock(const std::string& path);
  ~TStateFileLock();
  TStateFileLock(const TStateFileLock&) = delete;
  TStateFileLock& operator=(const TStateFileLock&) = delete;
  // False with the reason when the lock could not be taken.
  bool Held(std::string& error) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// Creates dir and the folders above it when missing; false with error when
// it is not a usable folder.
bool MakeStateDir(const std::string& dir, std::string& error);
// The whole file; exists false (and true returned) when there is none.
bool ReadStateFile(const std::string& path, std::string& content, bool& exists,
                   std::string& error);
// Replaces the file with content in one rename: a reader sees the old or the
// new content, never a part.
bool ReplaceStateFile(const std::string& path, const std::string& content,
                      std::string& error);
// The folder of the running program, "/"-ended (for the default state
// folder beside it).
std::string RunningProgramDir();
