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
#include <cstring>
#include <string>

#include "core/AppPaths.h"
#include "encoder/EncoderMessage.h"
#include "encoder/IcDll.h"

namespace {

constexpr int kChannelFd = 3;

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
  if (!Send(EncodeLoadReport(TEncoderLoadReport{loaded, error}))) return 1;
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
  if (argc != 3 || std::strcmp(argv[1], "--channel") != 0 ||
      std::strcmp(argv[2], "3") != 0) {
    std::fprintf(stderr,
                 "usage: lockbridge-encoder-host --channel 3\n"
                 "lockbridge starts this program itself; it is not run by hand.\n");
    return 2;
  }
  // Ends with lockbridge even inside a call that never returns; a parent
  // gone before this line is seen as the channel closing.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return Serve();
}
