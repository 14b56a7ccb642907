#include "core/AppPaths.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

std::string ExeDir() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string exe = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) return exe.substr(0, slash + 1);
  // No /proc: fall back to the working directory rather than to "".
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? "./" : (cwd == "/" ? cwd : cwd + "/");
}
