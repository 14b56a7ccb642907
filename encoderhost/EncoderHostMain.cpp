// lockbridge-encoder-host: the only process that runs the vendor's encoder
// library. lockbridge starts it with one end of a SOCK_SEQPACKET socket pair
// as descriptor 3 ("--channel 3"); the host binds the library beside itself
// as lockbridge would, reports the outcome, then carries out one call per
// request until the channel closes. A call that hangs or crashes takes only
// this process with it; lockbridge kills and restarts it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "core/ProgramInfo.h"
#include "encoder/EncoderMessage.h"
#include "encoder/IcDll.h"

namespace {

constexpr int kChannelFd = 3;

const char kUsage[] =
    "usage: lockbridge-encoder-host [--help | --version | --channel 3]\n"
    "Runs the encoder library libICDLL.so beside this program for lockbridge,\n"
    "one call at a time over descriptor 3. lockbridge starts it itself; it\n"
    "is not run by hand.\n";

bool Send(const TEncoderBytes& message) {
  while (true) {
    if (send(kChannelFd, message.data(), message.size(), MSG_NOSIGNAL) >= 0)
      return true;
    if (errno != EINTR) return false;
  }
}

// Calls the library. The buffer is the host's own copy of the caller's.
TEncoderReply Carry(const TEncoderRequest& request) {
  TEncoderReply reply;
  reply.Call = request.Call;
  reply.Buffer = request.Buffer;
  switch (request.Call) {
    case TEncoderCall::OpenPort: reply.Code = IcDll.OpenPort(request.Argument); break;
    case TEncoderCall::ClosePort: reply.Code = IcDll.ClosePort(); break;
    case TEncoderCall::Beep: reply.Code = IcDll.Beep(); break;
    case TEncoderCall::IssueCard: reply.Code = IcDll.IssueCard(reply.Buffer.data(), 0); break;
    case TEncoderCall::ReadCard:
      reply.Code = IcDll.ReadCard(reply.Buffer.data(), request.Argument, &reply.Number);
      break;
    case TEncoderCall::CancelCard: reply.Code = IcDll.CancelCard(); break;
  }
  return reply;
}

int Serve() {
  std::string error;
  const bool loaded = LoadIcDll(ExeDir(), error);
  TEncoderLoadReport report{loaded, error, IcDllOrigin.Path,
                            IcDllOrigin.Simulated};
  if (!Send(EncodeLoadReport(report))) return 1;
  if (!loaded) return 1;

  uint8_t buffer[kEncoderMessageLimit + 1];
  while (true) {
    const ssize_t size = recv(kChannelFd, buffer, sizeof buffer, 0);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return 0;  // lockbridge closed the channel or is gone
    TEncoderRequest request;
    if (!DecodeRequest(buffer, static_cast<size_t>(size), request)) {
      std::fprintf(stderr, "lockbridge-encoder-host: malformed request of %zd bytes\n", size);
      return 1;
    }
    if (!Send(EncodeReply(Carry(request)))) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (const std::optional<int> answered =
          AnswerHelpOrVersion(args, "lockbridge-encoder-host", kUsage))
    return *answered;
  if (args != std::vector<std::string>{"--channel", "3"}) {
    std::string given;
    for (const std::string& arg : args) given += (given.empty() ? "" : " ") + arg;
    return ReportUsageError("lockbridge-encoder-host", kUsage,
                            "expected \"--channel 3\", not \"" + given + "\"");
  }
  // Ends with lockbridge even inside a call that never returns; a parent
  // gone before this line is seen as the channel closing.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return Serve();
}
