// What the Windows encoder host needs of Wine for the server's life: the
// loader that fits the DLL (read from its PE header), the prefix (made on
// the first start, with a deadline of its own), a persistent wineserver
// (so that a host started after a hang is up in a fraction of a second),
// and the vendor library's COM port mapped to the site's serial device,
// written at every start. Stop ends Wine's processes of the prefix.
//
// Wine is never run as root: Start refuses. The prefix must be a folder of
// the account running lockbridge (not a link, not writable by others).
//
// Thread contract: Start, then Stop, from the main thread; HostCommand and
// Description are read-only after a successful Start (any thread). Every
// Wine process is a child made by this session's own launcher, so none
// outlives lockbridge (see HostLauncher.h).
#pragma once

#include <sys/types.h>

#include <string>

#include "encoderhost/HostLauncher.h"
#include "encoderhost/PeMachine.h"

struct TWineSettings {
  std::string Library;       // the Windows DLL, an absolute path
  std::string ProgramDir;    // where lockbridge-encoder-host*.exe are, "/"-ended
  std::string Prefix;        // the Wine prefix, "/"-ended
  std::string PortName;      // the library's port, "COM1" to "COM99"
  std::string SerialDevice;  // e.g. "/dev/ttyUSB0"; empty: Wine's own map
  int PrepareSeconds = 120;  // for a new prefix (8 s idle, a minute under load)
  int StepSeconds = 20;      // for each other helper (version, port map)
};

class TWineSession {
 public:
  explicit TWineSession(TWineSettings settings);
  ~TWineSession();  // Stop
  TWineSession(const TWineSession&) = delete;
  TWineSession& operator=(const TWineSession&) = delete;

  // Everything above; false with an error naming what is missing or wrong
  // (Wine, the 32-bit loader, the host, the prefix, the port map).
  bool Start(std::string& error);
  // The host's command: the loader with lockbridge-encoder-host.exe of the
  // DLL's kind, the DLL, the channel on its standard input and output.
  THostCommand HostCommand() const;
  // For the start-up report: host, machine, Wine's version and loader,
  // prefix, port map.
  std::string Description() const;
  // wineserver -k for the prefix, then the persistent wineserver reaped.
  void Stop();

 private:
  // Runs a Wine helper to its end within seconds (killed after); its exit
  // status, or -1 when it could not run or ran out of time. output gets
  // its standard output when given.
  int RunHelper(const std::vector<std::string>& command, int seconds,
                std::string* output);
  std::vector<std::string> WineEnvironment() const;
  bool CheckPrefix(bool& isNew, std::string& error);
  bool StartWineserver(std::string& error);
  bool MapPort(std::string& error);

  const TWineSettings FSettings;
  TPeMachine FMachine = TPeMachine::Unknown;
  std::string FLoader;
  std::string FHostExe;
  std::string FVersion;
  THostLauncher FLauncher;
  pid_t FWineserver = -1;  // the persistent wineserver, our child
  bool FStarted = false;
};
