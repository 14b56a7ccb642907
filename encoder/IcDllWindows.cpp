// LoadIcDllFile for lockbridge-encoder-host.exe: LoadLibrary of the DLL
// that lockbridge names by its Linux path, and GetProcAddress by each
// function's plain name, then by the decorated names a 32-bit __stdcall
// export carries when the vendor did not strip them.
//
// A vendor's DLL brings helper DLLs that sit beside it. Those are looked
// for in its own folder first, then beside the host and in Windows' system
// folder, and never in the working directory or along PATH: the same
// order for the DLL's imports and for whatever it loads later by name.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "encoder/IcDll.h"
#include "encoder/WindowsText.h"

TIcDllFunctions IcDll;
TIcDllOrigin IcDllOrigin;

namespace {

constexpr size_t kImportLimit = 256;  // DLLs one DLL imports, looked at
constexpr size_t kImportNameLimit = 260;

// The Windows folder of a Windows path.
std::wstring WindowsFolderOf(const std::wstring& windowsPath) {
  const std::wstring::size_type slash = windowsPath.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : windowsPath.substr(0, slash);
}

// The first DLL that the DLL at windowsPath imports and that cannot be
// loaded from where its imports are looked for; empty when none (or the
// DLL cannot be read). Wine says no more than "module not found".
std::string MissingImport(const std::wstring& windowsPath) {
  const HMODULE image =
      LoadLibraryExW(windowsPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!image) return "";
  const auto* base = reinterpret_cast<const uint8_t*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::string missing;
  if (imports.VirtualAddress != 0 && imports.Size != 0) {
    const auto* entry =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (size_t i = 0; i < kImportLimit && entry[i].Name != 0 && missing.empty(); ++i) {
      const char* name = reinterpret_cast<const char*>(base + entry[i].Name);
      const std::string dll(name, strnlen(name, kImportNameLimit));
      const HMODULE found = LoadLibraryExW(Utf16Of(dll).c_str(), nullptr,
                                           LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
      if (found) FreeLibrary(found);
      else missing = dll;
    }
  }
  FreeLibrary(image);
  return missing;
}

// What went wrong, and what to do where that is clear.
std::string LoadFailure(const std::string& path, const std::wstring& windowsPath,
                        DWORD code) {
  std::string text = "cannot load " + path + ": " + WindowsErrorText(code);
  if (code == ERROR_MOD_NOT_FOUND) {
    const std::string missing = MissingImport(windowsPath);
    if (!missing.empty())
      text += "; it needs " + missing + ", which is neither beside it nor a "
              "Windows DLL: put the vendor's " + missing + " in the library's "
              "folder (DLLs are looked for there, never in the working directory)";
  } else if (code == ERROR_DLL_INIT_FAILED) {
    text += "; its own start-up failed: ask the vendor what it needs";
  }
  return text;
}

// name, then name@N and _name@N, N the bytes of the arguments.
FARPROC Lookup(HMODULE module, const std::string& name, int argumentBytes) {
  const std::string decorated = name + "@" + std::to_string(argumentBytes);
  for (const std::string& candidate : {name, decorated, "_" + decorated})
    if (FARPROC address = GetProcAddress(module, candidate.c_str()))
      return address;
  return nullptr;
}

template <typename TFunction>
bool Bind(HMODULE module, const char* name, int argumentBytes,
          const std::string& path, TFunction& target, std::string& error) {
  const FARPROC address = Lookup(module, name, argumentBytes);
  if (!address) {
    error = std::string("function ") + name + " not found in " + path +
            " (also looked for " + name + "@" + std::to_string(argumentBytes) +
            " and _" + name + "@" + std::to_string(argumentBytes) + ")";
    return false;
  }
  target = reinterpret_cast<TFunction>(reinterpret_cast<void*>(address));
  return true;
}

}  // namespace

bool LoadIcDllFile(const std::string& path, std::string& error) {
  const std::wstring windowsPath = WindowsPathOf(path);
  // A missing dependency shows as this call's error, not as a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // For the process: the library's folder, the host's, the system folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  AddDllDirectory(WindowsFolderOf(windowsPath).c_str());
  const HMODULE module = LoadLibraryExW(
      windowsPath.c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module) {
    error = LoadFailure(path, windowsPath, GetLastError());
    return false;
  }
  TIcDllFunctions bound;
  const bool complete =
      Bind(module, "OpenPort", 4, path, bound.OpenPort, error) &&
      Bind(module, "ClosePort", 0, path, bound.ClosePort, error) &&
      Bind(module, "_beep", 0, path, bound.Beep, error) &&
      Bind(module, "IssueCard", 8, path, bound.IssueCard, error) &&
      Bind(module, "ReadCard", 12, path, bound.ReadCard, error) &&
      Bind(module, "CancelCard", 0, path, bound.CancelCard, error);
  if (!complete) {
    FreeLibrary(module);
    return false;
  }
  IcDll = bound;
  IcDllOrigin.Path = path;
  IcDllOrigin.Simulated =
      GetProcAddress(module, "lockbridge_simulated_encoder") != nullptr;
  return true;
}
