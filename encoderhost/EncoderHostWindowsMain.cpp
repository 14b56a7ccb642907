// lockbridge-encoder-host.exe: the Windows twin of lockbridge-encoder-host,
// for a vendor's Windows DLL, run by Wine. lockbridge starts it with
// "--library PATH" (the DLL's Linux path) and one end of a stream socket
// pair as its standard input and output (Wine has no datagram sockets for
// Windows programs): the same load report, requests and replies as the
// Linux host's, each with a two-byte length before it. A crash in the DLL
// ends this process at once (not through Wine's debugger, which takes
// seconds), and lockbridge starts a new one. A message box the DLL shows
// is answered at once and logged by lockbridge (DialogCatcher.h).
// lockbridge starts it in the DLL's folder, where the DLL's imports are
// looked for first (IcDll.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "encoderhost/EncoderFrame.h"
#include "encoder/IcDll.h"
#include "encoder/WindowsText.h"
#include "encoderhost/DialogCatcher.h"
#include "encoderhost/HostChannel.h"
#include "encoderhost/HostLoop.h"

namespace {

// What the process ends with after an exception nobody handled.
constexpr UINT kCrashExitCode = 3;

const char kUsage[] =
    "usage: lockbridge-encoder-host.exe --library PATH\n"
    "Runs the Windows encoder library PATH for lockbridge, one call at a\n"
    "time over standard input and output. lockbridge starts it under Wine\n"
    "itself; it is not run by hand.\n";

// Standard input and output, taken over before the library is loaded: the
// process's own standard handles then point elsewhere, so that a library
// that prints cannot write into the channel.
class TStdioChannel : public THostChannel {
 public:
  TStdioChannel()
      : FIn(Own(GetStdHandle(STD_INPUT_HANDLE))),
        FOut(Own(GetStdHandle(STD_OUTPUT_HANDLE))) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, error);
    const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_INPUT_HANDLE, nothing);
    // The C runtime's descriptors 0 and 1 likewise (which closes the
    // handles they had: the channel holds copies of its own).
    _dup2(2, 1);
    const int nul = _open("NUL", _O_RDONLY);
    if (nul >= 0) _dup2(nul, 0);
  }

  bool Send(const TEncoderBytes& message) override {
    const TEncoderBytes framed = FrameMessage(message);
    size_t at = 0;
    while (at < framed.size()) {
      DWORD written = 0;
      if (!WriteFile(FOut, framed.data() + at, static_cast<DWORD>(framed.size() - at),
                     &written, nullptr) ||
          written == 0)
        return false;
      at += written;
    }
    return true;
  }

  bool Receive(TEncoderBytes& message) override {
    while (true) {
      if (std::optional<TEncoderBytes> whole = FReader.Take()) {
        message = std::move(*whole);
        return true;
      }
      if (FReader.Broken()) return false;
      uint8_t buffer[4096];
      DWORD got = 0;
      if (!ReadFile(FIn, buffer, sizeof buffer, &got, nullptr) || got == 0)
        return false;
      FReader.Feed(buffer, got);
    }
  }

 private:
  static HANDLE Own(HANDLE handle) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE self = GetCurrentProcess();
    return DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)
               ? copy
               : handle;
  }

  HANDLE FIn;
  HANDLE FOut;
  TEncoderFrameReader FReader;
};

void WriteError(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(),
            static_cast<DWORD>(text.size()), &written, nullptr);
}

LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* exception) {
  char line[160];
  std::snprintf(line, sizeof line,
                "lockbridge-encoder-host.exe: unhandled exception 0x%08lx in "
                "the encoder library; ending\n",
                static_cast<unsigned long>(
                    exception && exception->ExceptionRecord
                        ? exception->ExceptionRecord->ExceptionCode
                        : 0));
  WriteError(line);
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wstring(argv[1]) != L"--library") {
    WriteError(kUsage);
    return 2;
  }
  SetUnhandledExceptionFilter(EndAtOnce);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
               SEM_NOOPENFILEERRORBOX);
  TStdioChannel channel;
  std::string error;
  // Before the library, whose own start-up may already show one.
  if (!CatchMessageBoxes(error))
    WriteError("lockbridge-encoder-host.exe: message boxes are not caught: " +
               error + "\n");
  error.clear();
  LoadIcDllFile(Utf8Of(argv[2]), error);
  return ServeEncoderCalls(error, channel, TakeCaughtMessageBoxes);
}
