/*
 * Works out the folders of a run, starting from where the executable lies and letting Folders.ini
 * beside it move each one. Every folder comes back with a trailing slash, which callers rely on
 * when they append a file name directly. Nothing is cached, so each request finds the executable
 * and reads the file again.
 */
#include "base/AppPaths.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "base/IniFile.h"

std::string ExeDir() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // gives -1 and leads to the fallback below.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string exe = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  const size_t slash = exe.rfind('/');
  if (slash != std::string::npos) return exe.substr(0, slash + 1);
  // No /proc: fall back to the working directory rather than to "".
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? "./" : (cwd == "/" ? cwd : cwd + "/");
}

namespace {

// A relative folder is taken from the executable's folder, never from the
// working directory.
std::string FolderOrDefault(const TIniFile& folders, const std::string& key,
                            const std::string& exeDir) {
  std::string dir = folders.ReadString("Folders", key, "");
  if (dir.empty()) return exeDir;
  // With exeDir "/opt/app/", a value of "data" becomes "/opt/app/data" here and "/opt/app/data/"
  // on the next line.
  if (dir.front() != '/') dir = exeDir + dir;
  if (dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

TAppFolders AppFoldersFor(const std::string& exeDir) {
  const TIniFile folders(exeDir + "Folders.ini");
  return {FolderOrDefault(folders, "Config", exeDir),
          FolderOrDefault(folders, "State", exeDir),
          FolderOrDefault(folders, "Logs", exeDir)};
}

std::string FoldersHelp(const TAppFolders& folders, bool withState) {
  std::string text =
      "folders (as Folders.ini beside the program names them; without it,\n"
      "the program's own folder):\n"
      "  Config  " + folders.Config + "  Option.ini\n";
  if (withState)
    text += "  State   " + folders.State + "  Client.db, encoder-state/\n";
  text += "  Logs    " + folders.Logs + "  the daily logs\n";
  return text;
}

TAppFolders AppFolders() { return AppFoldersFor(ExeDir()); }
std::string ConfigDir() { return AppFolders().Config; }
std::string StateDir() { return AppFolders().State; }
std::string LogDir() { return AppFolders().Logs; }
