// TStateFolder for the stand-in's Windows DLL, through the Windows API, as a
// vendor's DLL reaches files under Wine. The folder comes as a Linux path
// (ICDLL_SIM_DIR) or as the Windows path beside the host program. No link
// is followed to a file (a reparse point is refused), the replacement is
// created exclusively under a fresh name, and the lock is the Windows file
// lock, which Wine keeps as a POSIX record lock that the Linux side's lock
// meets. Root does not exist here: Wine never runs as root.
//
// Under Wine nearly every file call is a round trip to the wineserver, and
// a card costs two or three library calls: the folder's Windows path is
// made once, a file's kind is read with the cheap FileBasicInfo (the full
// GetFileInformationByHandle costs four to six times as much there), the
// folder chain is made only when the folder is missing, and a small file
// is read in one call.
#include <windows.h>

#include <random>
#include <string>

#include "encoder/WindowsText.h"
#include "icdll/StateFolder.h"

namespace {

// How often a lock held by another process is asked for again: Wine's
// server cannot wait on a lock that a Linux process holds.
constexpr DWORD kLockRetryMs = 2;

std::string FailureText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + WindowsErrorText(GetLastError());
}

bool Missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A file of the folder, not through a link, and only a regular file.
HANDLE OpenFile(const std::wstring& path, DWORD access, DWORD disposition) {
  const HANDLE file = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) ||
      (info.FileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(file);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

std::string RunningProgramDir() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length < MAX_PATH ? length : 0);
  text.erase(text.find_last_of(L"\\/") + 1);
  return Utf8Of(text);
}

struct TStateFolder::TImpl {
  std::string Dir;          // as given, "/"-ended
  std::wstring WindowsDir;  // the same as Windows opens it, "\\"-ended
  HANDLE Lock = INVALID_HANDLE_VALUE;
  // The file names are the stand-in's own (no folder parts).
  std::wstring PathOf(const std::string& name) const {
    return WindowsDir + Utf16Of(name);
  }
};

TStateFolder::TStateFolder(std::string dir) : F(new TImpl) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  F->Dir = dir;
  F->WindowsDir = WindowsPathOf(dir);
  if (!F->WindowsDir.empty() && F->WindowsDir.back() != L'\\' &&
      F->WindowsDir.back() != L'/')
    F->WindowsDir += L'\\';
}

TStateFolder::~TStateFolder() {
  if (F->Lock != INVALID_HANDLE_VALUE) CloseHandle(F->Lock);  // unlocks
}

bool TStateFolder::Open(bool create, std::string& error) {
  const std::wstring& path = F->WindowsDir;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && create && Missing(GetLastError())) {
    // Each folder from the drive down; those that exist stay as they are.
    for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1))
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    attributes = GetFileAttributesW(path.c_str());
  }
  if (attributes == INVALID_FILE_ATTRIBUTES && !create && Missing(GetLastError()))
    return true;  // no encoder used yet
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = FailureText("cannot use state folder", F->Dir);
    return false;
  }
  return true;
}

bool TStateFolder::Lock(const std::string& name, std::string& error) {
  F->Lock = OpenFile(F->PathOf(name), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (F->Lock == INVALID_HANDLE_VALUE) {
    error = FailureText("cannot open", F->Dir + name);
    return false;
  }
  while (true) {
    OVERLAPPED whole{};
    if (LockFileEx(F->Lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole))
      return true;
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) break;
    Sleep(kLockRetryMs);
  }
  error = FailureText("cannot lock", F->Dir + name);
  CloseHandle(F->Lock);
  F->Lock = INVALID_HANDLE_VALUE;
  return false;
}

bool TStateFolder::Read(const std::string& name, size_t maxBytes,
                        std::string& content, bool& exists,
                        std::string& error) const {
  content.clear();
  exists = false;
  const HANDLE file = OpenFile(F->PathOf(name), GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    if (Missing(GetLastError())) return true;
    error = FailureText("cannot read", F->Dir + name);
    return false;
  }
  exists = true;
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
    content.append(buffer, got);
    if (content.size() > maxBytes) {
      ok = false;
      SetLastError(ERROR_FILE_TOO_LARGE);
      break;
    }
    // Less than asked for of a file that nobody writes in place (it is
    // replaced whole): its end, without one more call to say so.
    if (got < sizeof buffer) break;
  }
  if (!ok) error = FailureText("cannot read", F->Dir + name);
  CloseHandle(file);
  return ok;
}

bool TStateFolder::Replace(const std::string& name, const std::string& content,
                           std::string& error) const {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string tempName =
      name + ".tmp." + std::to_string(GetCurrentProcessId()) + "." +
      std::to_string(random());
  const std::wstring temp = F->PathOf(tempName);
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = FailureText("cannot write", F->Dir + tempName);
    return false;
  }
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written,
                nullptr) &&
      written == content.size();
  if (!wrote) error = FailureText("cannot write", F->Dir + tempName);
  CloseHandle(file);
  if (wrote && MoveFileExW(temp.c_str(), F->PathOf(name).c_str(),
                           MOVEFILE_REPLACE_EXISTING))
    return true;
  if (wrote) error = FailureText("cannot replace", F->Dir + name);
  DeleteFileW(temp.c_str());
  return false;
}
