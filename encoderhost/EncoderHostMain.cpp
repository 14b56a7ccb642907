// lockbridge-encoder-host: the only process that runs the vendor's encoder
// library. lockbridge starts it with one end of a SOCK_SEQPACKET socket pair
// as descriptor 3 ("--channel 3"); the host binds the library (the one
// --library names, else libICDLL.so beside itself, as lockbridge would),
// reports the outcome, then carries out one call per request until the
// channel closes. A call that hangs or crashes takes only this process with
// it; lockbridge kills and restarts it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/AppPaths.h"
#include "base/ProgramInfo.h"
#include "encoderhost/EncoderMessage.h"
#include "encoder/IcDll.h"
#include "encoderhost/HostChannel.h"
#include "encoderhost/HostLoop.h"
#include "net/SocketIo.h"

namespace {

constexpr int kChannelFd = 3;

const char kUsage[] =
    "usage: lockbridge-encoder-host [--help | --version |\n"
    "                                --channel 3 [--library PATH]]\n"
    "Runs the encoder library (PATH, else libICDLL.so beside this program)\n"
    "for lockbridge, one call at a time over descriptor 3. lockbridge starts\n"
    "it itself; it is not run by hand.\n";

class TSocketChannel : public THostChannel {
 public:
  // A reply goes as one datagram; with lockbridge's end gone it fails, and
  // the host ends.
  bool Send(const TEncoderBytes& message) override {
    return WriteAll(kChannelFd, message.data(), message.size(), kNoDeadline) ==
           0;
  }
  bool Receive(TEncoderBytes& message) override {
    message.resize(kEncoderMessageLimit + 1);
    while (true) {
      const ssize_t size = recv(kChannelFd, message.data(), message.size(), 0);
      if (size < 0 && errno == EINTR) continue;
      if (size <= 0) return false;
      message.resize(static_cast<size_t>(size));
      return true;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (const std::optional<int> answered =
          AnswerHelpOrVersion(args, "lockbridge-encoder-host", kUsage))
    return *answered;
  const bool channelGiven =
      args.size() >= 2 && args[0] == "--channel" && args[1] == "3";
  const bool libraryGiven = args.size() == 4 && args[2] == "--library";
  if (!channelGiven || (args.size() != 2 && !libraryGiven)) {
    std::string given;
    for (const std::string& arg : args) given += (given.empty() ? "" : " ") + arg;
    return ReportUsageError("lockbridge-encoder-host", kUsage,
                            "expected \"--channel 3 [--library PATH]\", not \"" +
                                given + "\"");
  }
  // Ends with lockbridge even inside a call that never returns; a parent
  // gone before this line is seen as the channel closing.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string error;
  if (libraryGiven) LoadIcDllFile(args[3], error);
  else LoadIcDll(ExeDir(), error);
  TSocketChannel channel;
  return ServeEncoderCalls(error, channel);
}
