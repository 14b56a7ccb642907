/*
 * Chooses where the encoder library runs and connects the process-wide binding to it. Start vets a
 * named library, then either loads it in process and returns, or builds a host command, directly
 * or through a Wine session, and hands it to a client. The binding is pointed at the client last,
 * and teardown runs in the reverse order.
 */
#include "encoderhost/EncoderHosting.h"

#include <cstdlib>

#include "base/AppPaths.h"
#include "base/RegularFile.h"
#include "encoder/IcDll.h"
#include "encoderhost/EncoderHostClient.h"
#include "encoderhost/HostedIcDll.h"
#include "encoderhost/LibraryTrust.h"
#include "encoderhost/WineSession.h"

namespace {

// A host under Wine reports in about a second, or a fraction of one while
// the wineserver runs; a loaded machine takes longer, and that is no call
// of the library passing its deadline.
constexpr int kWineHostStartSeconds = 30;

}  // namespace

std::string EncoderWinePrefix() {
  const char* given = std::getenv("WINEPREFIX");
  // A relative or empty WINEPREFIX is ignored. Either choice leaves the string non-empty, which
  // back() needs.
  std::string prefix = given && given[0] == '/' ? given : StateDir() + "wine";
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

// Defined here, as the destructor is, because the header only declares the types the unique_ptrs
// own, and deleting them needs the full types.
TEncoderHosting::TEncoderHosting() = default;

TEncoderHosting::~TEncoderHosting() {
  // The binding lets go of the client before it is destroyed, and a host under Wine ends before
  // its session does.
  if (FHost) {
    UnbindIcDllFromHost();
    FHost.reset();
  }
  if (FWine) FWine->Stop();
}

bool TEncoderHosting::Start(const TEncoderHostOptions& options,
                            std::string& error) {
  const std::string& library = options.Library;
  if (!library.empty()) {
    error = WhyNotTrustedLibrary(library);
    if (!error.empty()) {
      error = "EncoderLibrary: " + error;
      return false;
    }
  }
  THostCommand command;
  int startSeconds = options.TimeoutSeconds;
  if (options.WindowsLibrary()) {
    if (options.InProcess) {
      error = "EncoderLibrary " + library +
              " is a Windows library, which runs in the Windows encoder host "
              "only: remove EncoderInProcess=1";
      return false;
    }
    TWineSettings settings;
    settings.Library = library;
    settings.ProgramDir = ExeDir();
    settings.Prefix = EncoderWinePrefix();
    settings.PortName = options.PortName;
    settings.SerialDevice = options.SerialDevice;
    FWine = std::make_unique<TWineSession>(settings);
    if (!FWine->Start(error)) return false;
    command = FWine->HostCommand();
    command.WorkingDirectory = FolderOfPath(library);
    // Lengthens only the wait for the load report; calls keep TimeoutSeconds as their deadline.
    startSeconds = kWineHostStartSeconds;
    FDescription = FWine->Description() + ", working in " + command.WorkingDirectory;
  } else if (options.InProcess) {
    FDescription = "none, the library runs inside lockbridge (EncoderInProcess=1)";
    // No client is made on this path, so Stop and the destructor find nothing to end.
    return library.empty() ? LoadIcDll(ExeDir(), error)
                           : LoadIcDllFile(library, error);
  } else {
    command.Program = ExeDir() + "lockbridge-encoder-host";
    command.Arguments = {"--channel", "3"};
    if (!library.empty())
      command.Arguments.insert(command.Arguments.end(), {"--library", library});
    // The library's folder: the default library is the one beside the host.
    command.WorkingDirectory = library.empty() ? FolderOfPath(command.Program)
                                               : FolderOfPath(library);
    FDescription = command.Program + ", working in " + command.WorkingDirectory;
  }
  FHost = std::make_unique<TEncoderHostClient>(command, options.TimeoutSeconds,
                                               startSeconds);
  if (!FHost->Start(error)) return false;
  BindIcDllToHost(*FHost);
  return true;
}

void TEncoderHosting::Stop() {
  // The client stays allocated and bound, so a call on another thread still has a valid object to
  // return through.
  if (FHost) FHost->Stop();
}
