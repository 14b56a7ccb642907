// LoadIcDllFile for lockbridge-encoder-host.exe: LoadLibrary of the DLL
// that lockbridge names by its Linux path, and GetProcAddress by each
// function's plain name, then by the decorated names a 32-bit __stdcall
// export carries when the vendor did not strip them.
#include <windows.h>

#include <string>

#include "encoder/IcDll.h"
#include "encoder/WindowsText.h"

TIcDllFunctions IcDll;
TIcDllOrigin IcDllOrigin;

namespace {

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
  const HMODULE module = LoadLibraryW(windowsPath.c_str());
  if (!module) {
    error = "cannot load " + path + ": " + WindowsErrorText(GetLastError());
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
