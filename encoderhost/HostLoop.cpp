/*
 * Runs the host's side of the conversation in a strict order: events from loading, the load
 * report, then a loop that decodes a request, calls through the IcDll table and sends the reply.
 * Notices share the channel with replies, so the reader at the other end must be ready for several
 * of them before each answer.
 */
#include "encoderhost/HostLoop.h"

#include <cstdio>

#include "encoderhost/EncoderMessage.h"
#include "encoder/IcDll.h"
#include "encoderhost/HostChannel.h"

namespace {

// Calls the library. The buffer is the host's own copy of the caller's.
TEncoderReply Carry(const TEncoderRequest& request) {
  TEncoderReply reply;
  reply.Call = request.Call;
  // The library works on the reply's copy, so the request stays untouched and the buffer goes back
  // with every reply, unchanged for calls that take none.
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

// Sends what the library did during when, ahead of the answer.
bool SendEvents(const TLibraryEvents& events, const std::string& when,
                THostChannel& channel) {
  // Calling an empty std::function would throw, and the default argument makes one.
  if (!events) return true;
  const std::string library =
      IcDllOrigin.Path.empty() ? std::string("the library") : IcDllOrigin.Path;
  for (const std::string& event : events())
    if (!channel.Send(EncodeNotice(library + ", " + when + ", showed " + event)))
      return false;
  return true;
}

}  // namespace

int ServeEncoderCalls(const std::string& loadError, THostChannel& channel,
                      const TLibraryEvents& events) {
  if (!SendEvents(events, "while being loaded", channel)) return 1;
  const bool loaded = loadError.empty();
  const TEncoderLoadReport report{loaded, loadError, IcDllOrigin.Path,
                                  IcDllOrigin.Simulated};
  // Sent even when loading failed, so that lockbridge gets the error text before the host exits.
  if (!channel.Send(EncodeLoadReport(report))) return 1;
  if (!loaded) return 1;

  TEncoderBytes message;
  while (channel.Receive(message)) {
    TEncoderRequest request;
    if (!DecodeRequest(message.data(), message.size(), request)) {
      std::fprintf(stderr, "lockbridge-encoder-host: malformed request of %lu bytes\n",
                   static_cast<unsigned long>(message.size()));
      return 1;
    }
    const TEncoderReply reply = Carry(request);
    // The library call has already run here; a failed send counts as lockbridge having gone, hence
    // 0.
    if (!SendEvents(events, std::string("in ") + EncoderCallName(request.Call), channel) ||
        !channel.Send(EncodeReply(reply)))
      return 0;
  }
  return 0;  // lockbridge closed the channel or is gone
}
