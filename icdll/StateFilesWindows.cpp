// The stand-in DLL's state files through the Windows API, as a vendor's
// DLL would reach files under Wine. Paths come as Linux paths (from
// ICDLL_SIM_DIR) or as Windows paths (beside the host program).
#include <windows.h>

#include <string>

#include "encoder/WindowsText.h"
#include "icdll/StateFiles.h"

namespace {

// No state file is near this; a larger one is not ours.
constexpr DWORD kLongestStateFile = 64 * 1024;
// How often a lock held by another process is asked for again: Wine's
// server cannot wait on a lock that a Linux process holds.
constexpr DWORD kLockRetryMs = 2;

// Reads the last error when called, so it must come before CloseHandle or DeleteFileW, which may
// change it.
std::string FailureText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + WindowsErrorText(GetLastError());
}

// A missing folder above the file counts too, so reading before the state folder was made finds no
// file instead of failing.
bool Missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

struct TStateFileLock::TImpl {
  HANDLE File = INVALID_HANDLE_VALUE;
  std::string Error;
};

TStateFileLock::TStateFileLock(const std::string& path) : F(new TImpl) {
  // Full sharing lets other processes open the lock file and wait for the lock; without it their
  // open would already fail.
  F->File = CreateFileW(WindowsPathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (F->File == INVALID_HANDLE_VALUE) {
    F->Error = FailureText("cannot open", path);
    return;
  }
  while (true) {
    // The zero offset starts the lock at the first byte, and the two MAXDWORD values stretch its
    // length over the whole file.
    OVERLAPPED whole{};
    if (LockFileEx(F->File, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                   0, MAXDWORD, MAXDWORD, &whole))
      return;
    const DWORD code = GetLastError();
    // These two codes mean that another holder has the lock, so the loop tries again without a
    // limit; other codes end the attempt.
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      F->Error = FailureText("cannot lock", path);
      CloseHandle(F->File);
      F->File = INVALID_HANDLE_VALUE;
      return;
    }
    Sleep(kLockRetryMs);
  }
}

TStateFileLock::~TStateFileLock() {
  if (F->File != INVALID_HANDLE_VALUE) CloseHandle(F->File);  // unlocks
}

bool TStateFileLock::Held(std::string& error) const {
  if (F->File == INVALID_HANDLE_VALUE) error = F->Error;
  return F->File != INVALID_HANDLE_VALUE;
}

bool MakeStateDir(const std::string& dir, std::string& error) {
  const std::wstring path = WindowsPathOf(dir);
  // Each folder from the drive down; those that exist stay as they are.
  for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
       at = path.find_first_of(L"\\/", at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  // The loop stops at separators, so the last folder is made here. For Z:\a\b the search starts
  // behind "Z:\", the loop makes Z:\a and this call makes Z:\a\b.
  CreateDirectoryW(path.c_str(), nullptr);
  // The results of CreateDirectoryW are ignored because it also fails for a folder that exists;
  // what stands at the path now decides.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = FailureText("cannot use state directory", dir);
    return false;
  }
  return true;
}

bool ReadStateFile(const std::string& path, std::string& content, bool& exists,
                   std::string& error) {
  const HANDLE file = CreateFileW(
      WindowsPathOf(path).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  exists = file != INVALID_HANDLE_VALUE;
  if (!exists) {
    // Asked before any other call can change the last error. No file is a success, and content is
    // then left as it was.
    if (Missing(GetLastError())) return true;
    error = FailureText("cannot read", path);
    return false;
  }
  content.clear();
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  // At the end of the file ReadFile succeeds with zero bytes, so got ends the loop while ok stays
  // true.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0 &&
         content.size() <= kLongestStateFile)
    content.append(buffer, got);
  if (!ok) error = FailureText("cannot read", path);
  CloseHandle(file);
  return ok;
}

bool ReplaceStateFile(const std::string& path, const std::string& content,
                      std::string& error) {
  const std::string temp = path + ".tmp." + std::to_string(GetCurrentProcessId());
  const std::wstring tempPath = WindowsPathOf(temp);
  // No sharing keeps others from opening the half-written file, and CREATE_ALWAYS empties one left
  // by an earlier process with the same id.
  const HANDLE file = CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = FailureText("cannot write", temp);
    return false;
  }
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                nullptr) &&
      written == content.size();
  if (!wrote) error = FailureText("cannot write", temp);
  // Must come before the move: a handle opened without sharing would make MoveFileExW fail.
  CloseHandle(file);
  if (wrote && !MoveFileExW(tempPath.c_str(), WindowsPathOf(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
    // The text is made before DeleteFileW, so that it tells why the move failed.
    error = FailureText("cannot replace", path);
    DeleteFileW(tempPath.c_str());
    return false;
  }
  if (!wrote) DeleteFileW(tempPath.c_str());
  return wrote;
}

std::string RunningProgramDir() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off and 0 means the call failed; both give an
  // empty text.
  std::wstring text(path, length < MAX_PATH ? length : 0);
  // Keeps the last separator: in C:\p\x.exe it is at index 4, so erasing from 5 leaves C:\p\. With
  // no separator npos + 1 is 0 and the text becomes empty.
  text.erase(text.find_last_of(L"\\/") + 1);
  return Utf8Of(text);
}
