#include "encoder/IcDll.h"

#include <dlfcn.h>

TIcDllFunctions IcDll;
TIcDllOrigin IcDllOrigin;

namespace {

const char* const kLibraryName = "libICDLL.so";

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

// Looks up one function; on failure names it and the library it was
// looked for in.
template <typename TFunction>
bool Bind(void* handle, const char* symbol, const std::string& libraryPath,
          TFunction& target, std::string& error) {
  dlerror();  // clear any stale message so the one below is ours
  void* address = dlsym(handle, symbol);
  if (!address) {
    error = std::string("function ") + symbol + " not found in " + libraryPath +
            ": " + LastDlError();
    return false;
  }
  target = reinterpret_cast<TFunction>(address);
  return true;
}

// Binds the six functions of the loaded library; closes it on failure.
bool BindAll(void* handle, const std::string& libraryPath, std::string& error) {
  // Filled into a local first: the process-wide binding changes only when
  // all six are there.
  TIcDllFunctions bound;
  const bool complete =
      Bind(handle, "OpenPort", libraryPath, bound.OpenPort, error) &&
      Bind(handle, "ClosePort", libraryPath, bound.ClosePort, error) &&
      Bind(handle, "_beep", libraryPath, bound.Beep, error) &&
      Bind(handle, "IssueCard", libraryPath, bound.IssueCard, error) &&
      Bind(handle, "ReadCard", libraryPath, bound.ReadCard, error) &&
      Bind(handle, "CancelCard", libraryPath, bound.CancelCard, error);
  if (!complete) {
    dlclose(handle);
    return false;
  }
  // The library stays loaded for the life of the process.
  IcDll = bound;
  // The file the system resolved, also when found by its bare name.
  Dl_info info{};
  IcDllOrigin.Path =
      dladdr(reinterpret_cast<void*>(bound.OpenPort), &info) && info.dli_fname
          ? info.dli_fname
          : libraryPath;
  IcDllOrigin.Simulated =
      dlsym(handle, "lockbridge_simulated_encoder") != nullptr;
  return true;
}

}  // namespace

bool LoadIcDll(const std::string& exeDir, std::string& error) {
  // The copy beside the program wins over one on the system's library path.
  std::string libraryPath = exeDir + kLibraryName;
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const std::string besideError = LastDlError();
    handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = std::string("cannot load ") + kLibraryName + ": not usable at " +
              libraryPath + " (" + besideError +
              ") nor on the system library path (" + LastDlError() + ")";
      return false;
    }
    libraryPath = kLibraryName;
  }
  return BindAll(handle, libraryPath, error);
}

bool LoadIcDllFile(const std::string& path, std::string& error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "cannot load " + path + ": " + LastDlError();
    return false;
  }
  return BindAll(handle, path, error);
}
