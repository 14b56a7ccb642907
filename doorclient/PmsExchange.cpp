#include "doorclient/PmsExchange.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "net/SocketIo.h"

namespace {

// Closes the connection on every way out.
struct TSocket {
  ~TSocket() { close(Fd); }
  int Fd;
};

// "30 seconds" for whole seconds, as a user gives them; "1500 ms" otherwise.
std::string DurationText(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0)
    return std::to_string(timeout.count() / 1000) + " seconds";
  return std::to_string(timeout.count()) + " ms";
}

}  // namespace

TExchangeResult ExchangeRequest(const std::string& host, int port,
                                const std::string& request,
                                std::chrono::milliseconds timeout) {
  TExchangeResult result;
  result.Failure = TExchangeFailure::Unreachable;
  const std::string where = host + ":" + std::to_string(port);
  const TIoDeadline deadline = TIoClock::now() + timeout;

  const TConnected connected = ConnectToHost(host, port, deadline);
  if (!connected.ResolveError.empty()) {
    result.Error = "cannot resolve " + host + ": " + connected.ResolveError;
    return result;
  }
  if (connected.Fd < 0) {
    result.Error =
        "cannot connect to " + where + ": " + strerror(connected.Error);
    return result;
  }
  const TSocket sock{connected.Fd};

  // From here on the server may have taken the request.
  result.Failure = TExchangeFailure::NoReply;
  if (const int error = WriteAll(sock.Fd, request, deadline)) {
    result.Error = "cannot send to " + where + ": " + strerror(error);
    return result;
  }

  // One byte past the limit decides: a reply without its NUL by then is none.
  std::string received;
  const TReadResult read =
      ReadUntil(sock.Fd, received, '\0', kMaxReplyBytes + 1, deadline);
  switch (read.End) {
    case TReadEnd::Byte:
      received.resize(read.ByteAt);  // what follows the NUL is not the reply
      break;
    case TReadEnd::Closed:
      if (received.empty()) {
        result.Error =
            "no reply from " + where + " (the server closed the connection)";
        return result;
      }
      break;  // the server closed: take what came
    case TReadEnd::TimedOut:
    case TReadEnd::Stopped:  // no stop descriptor: never
    case TReadEnd::More:     // ReadUntil reads on past it: never
      result.Error =
          "no reply from " + where + " within " + DurationText(timeout);
      return result;
    case TReadEnd::Bound:
      result.Error = "no reply from " + where + ": more than " +
                     std::to_string(kMaxReplyBytes) + " bytes without an end";
      return result;
    case TReadEnd::Failed:
      // A reset after part of the reply still leaves no whole reply.
      result.Error = "no reply from " + where + ": " + strerror(read.Error);
      return result;
  }
  result.Reply = std::move(received);
  result.Ok = true;  // with its NUL, or the server closed
  result.Failure = TExchangeFailure::None;
  return result;
}
