#include "encoderhost/HostedIcDll.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "encoder/IcDll.h"
#include "encoderhost/EncoderHostClient.h"

namespace {

// The binding holds plain function pointers, so the host they reach is a
// process-wide one too.
std::atomic<TEncoderHostClient*> Host{nullptr};

uint8_t CallHost(TEncoderRequest& request, TEncoderReply& reply) {
  TEncoderHostClient* host = Host.load();
  if (!host || !host->Call(request, reply)) return kPortError;
  return reply.Code;
}

TEncoderRequest SimpleRequest(TEncoderCall call, int32_t argument = 0) {
  TEncoderRequest request;
  request.Call = call;
  request.Argument = argument;
  return request;
}

uint8_t SimpleCall(TEncoderCall call, int32_t argument = 0) {
  TEncoderRequest request = SimpleRequest(call, argument);
  TEncoderReply reply;
  return CallHost(request, reply);
}

uint8_t HostedOpenPort(int32_t port) {
  return SimpleCall(TEncoderCall::OpenPort, port);
}
uint8_t HostedClosePort() { return SimpleCall(TEncoderCall::ClosePort); }
// Nobody reads the beep's result, so it does not wait for the host.
uint8_t HostedBeep() {
  TEncoderHostClient* host = Host.load();
  return host && host->Post(SimpleRequest(TEncoderCall::Beep)) ? 0 : kPortError;
}
uint8_t HostedCancelCard() { return SimpleCall(TEncoderCall::CancelCard); }

// The caller's buffer gets what the library left in the host's copy, only
// when the library answered: a failed call leaves it as it was.
uint8_t HostedIssueCard(uint8_t* buffer, int32_t /*reserved*/) {
  if (!buffer) return kPortError;
  TEncoderRequest request;
  request.Call = TEncoderCall::IssueCard;
  std::copy(buffer, buffer + request.Buffer.size(), request.Buffer.begin());
  TEncoderReply reply;
  TEncoderHostClient* host = Host.load();
  if (!host || !host->Call(request, reply)) return kPortError;
  std::copy(reply.Buffer.begin(), reply.Buffer.end(), buffer);
  return reply.Code;
}

uint8_t HostedReadCard(uint8_t* buffer, int32_t capacity, int32_t* cardNumber) {
  if (!buffer) return kPortError;
  TEncoderRequest request;
  request.Call = TEncoderCall::ReadCard;
  // The host's buffer is the 256 bytes the library's callers pass.
  request.Argument = std::min<int32_t>(capacity, 255);
  std::copy(buffer, buffer + request.Buffer.size(), request.Buffer.begin());
  TEncoderReply reply;
  TEncoderHostClient* host = Host.load();
  if (!host || !host->Call(request, reply)) return kPortError;
  std::copy(reply.Buffer.begin(), reply.Buffer.end(), buffer);
  if (cardNumber) *cardNumber = reply.Number;
  return reply.Code;
}

}  // namespace

void BindIcDllToHost(TEncoderHostClient& host) {
  Host.store(&host);
  IcDll.OpenPort = HostedOpenPort;
  IcDll.ClosePort = HostedClosePort;
  IcDll.Beep = HostedBeep;
  IcDll.IssueCard = HostedIssueCard;
  IcDll.ReadCard = HostedReadCard;
  IcDll.CancelCard = HostedCancelCard;
}

void UnbindIcDllFromHost() {
  IcDll = TIcDllFunctions();
  Host.store(nullptr);
}
