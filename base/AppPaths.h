// Where the programs find their files. By default everything lives beside
// the executable, never in the working directory (the build folder, a desk
// install, every test). An installed package puts the programs where the
// package manager owns them and a Folders.ini beside them that names the
// folders of the settings, the state and the logs, so the service account
// can never write where its programs are loaded from.
#pragma once

#include <string>

// Directory of the running executable, with its trailing "/".
std::string ExeDir();

// The three folders of a run, each with its trailing "/". Any thread.
struct TAppFolders {
  std::string Config;  // Option.ini
  std::string State;   // Client.db, encoder-state/, what else the server keeps
  std::string Logs;    // the daily logs
};

// The folders that "Folders.ini" in exeDir names ([Folders] Config, State,
// Logs; a relative path is taken from exeDir); a missing file or key leaves
// that folder exeDir.
TAppFolders AppFoldersFor(const std::string& exeDir);

// AppFoldersFor(ExeDir()), read on each call (the file is tiny and read at
// start-up only).
TAppFolders AppFolders();

// The folders for a program's --help: where they come from and what lands
// in each, with this installation's paths (the State line only when
// withState: the gateway keeps no state).
std::string FoldersHelp(const TAppFolders& folders, bool withState);
std::string ConfigDir();
std::string StateDir();
std::string LogDir();
