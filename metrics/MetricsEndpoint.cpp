#include "metrics/MetricsEndpoint.h"

#include <arpa/inet.h>
#include <errno.h>  // program_invocation_short_name
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/Errors.h"
#include "core/ListenerControl.h"
#include "core/LogFile.h"
#include "core/Mutex.h"
#include "metrics/ExpositionText.h"
#include "metrics/MetricsRegistry.h"

struct TMetricsEndpoint::TContext {
  TTcpServer::TPeerFilter Admit;  // null: everyone
  TRender Render;
  // The library's last complaint, for the error when it cannot start.
  TMutex Lock;
  std::string LastError GUARDED_BY(Lock);
};

namespace {

const char kLogPrefix[] = "metrics endpoint: ";

void LogFromLibrary(void* cls, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  auto* context = static_cast<TMetricsEndpoint::TContext*>(cls);
  {
    TMutexLock lock(context->Lock);
    context->LastError = line;
  }
  WriteLog(kLogPrefix + line);
}

MHD_Result AdmitPeer(void* cls, const sockaddr* peer, socklen_t length) {
  const auto* context = static_cast<const TMetricsEndpoint::TContext*>(cls);
  if (!context->Admit || context->Admit(peer, length)) return MHD_YES;
  return MHD_NO;
}

MHD_Result Answer(MHD_Connection* connection, unsigned status,
                  const std::string& body, const char* contentType,
                  const char* allow = nullptr) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  if (allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

// Answers at the first call, before any body is read: no request here has
// one, and the library closes a connection whose body was not taken.
MHD_Result HandleRequest(void* cls, MHD_Connection* connection,
                         const char* url, const char* method,
                         const char* /*version*/, const char* /*uploadData*/,
                         size_t* /*uploadDataSize*/, void** /*requestState*/) {
  const auto* context = static_cast<const TMetricsEndpoint::TContext*>(cls);
  const char* const plain = "text/plain; charset=utf-8";
  if (std::strcmp(url, "/metrics") != 0)
    return Answer(connection, MHD_HTTP_NOT_FOUND,
                  "Not found: the metrics are at /metrics\n", plain);
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
    return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                  "Only GET is served here\n", plain, MHD_HTTP_METHOD_GET);
  return Answer(connection, MHD_HTTP_OK, context->Render(),
                kExpositionContentType);
}

// The address as the library binds it; false when it is no address.
bool SocketAddress(const THostPort& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  const auto port = htons(static_cast<uint16_t>(address.Port));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, address.Host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = port;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET6, address.Host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = port;
    return true;
  }
  return false;
}

}  // namespace

TMetricsEndpoint::TMetricsEndpoint(THostPort address,
                                   const std::string& allowedPeers,
                                   TRender render,
                                   TMetricsEndpointLimits limits)
    : FAddress(std::move(address)), FLimits(limits), FContext(new TContext) {
  try {
    FContext->Admit = PeerFilterFor(allowedPeers);
  } catch (...) {
    delete FContext;
    throw;
  }
  FContext->Render = std::move(render);
}

TMetricsEndpoint::~TMetricsEndpoint() {
  Stop();
  delete FContext;
}

void TMetricsEndpoint::Start() {
  if (FDaemon) return;
  sockaddr_storage bind{};
  if (!SocketAddress(FAddress, bind))
    throw ESocketError("Metrics address " + FAddress.Text() +
                       " is not an IPv4 or IPv6 address");
  const bool v6 = bind.ss_family == AF_INET6;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
                   MHD_USE_ERROR_LOG | (v6 ? MHD_USE_IPv6 : 0);
  FDaemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(FAddress.Port), AdmitPeer, FContext,
      HandleRequest, FContext,
      MHD_OPTION_EXTERNAL_LOGGER, LogFromLibrary, FContext,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&bind),
      MHD_OPTION_CONNECTION_LIMIT, FLimits.Connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, FLimits.ConnectionsPerPeer,
      MHD_OPTION_CONNECTION_TIMEOUT, FLimits.IdleTimeoutSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, FLimits.MemoryPerConnection,
      MHD_OPTION_END);
  if (!FDaemon) {
    std::string why;
    {
      TMutexLock lock(FContext->Lock);
      why = FContext->LastError;
    }
    throw ESocketError("Could not serve the metrics at " + FAddress.Text() +
                       (why.empty() ? std::string() : ": " + why));
  }
  WriteLog(kLogPrefix + std::string("serving GET /metrics at ") +
           FAddress.Text());
}

void TMetricsEndpoint::Stop() {
  if (!FDaemon) return;
  MHD_stop_daemon(FDaemon);
  FDaemon = nullptr;
}

int TMetricsEndpoint::BoundPort() const {
  if (!FDaemon) return 0;
  const MHD_DaemonInfo* info =
      MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

std::unique_ptr<TMetricsEndpoint> ServeProcessMetrics(
    const std::string& setting, const std::string& address,
    const std::string& allowedPeers) {
  if (address.empty()) return nullptr;
  std::unique_ptr<TMetricsEndpoint> endpoint;
  try {
    endpoint = std::make_unique<TMetricsEndpoint>(
        ParseHostPort(address), allowedPeers,
        [] { return ProcessMetrics().Render(); });
  } catch (const EConfigError& wrong) {
    const std::string text = setting + ": " + wrong.what();
    WriteLog(text);
    throw EConfigError(text);
  }
  try {
    endpoint->Start();
  } catch (const ESocketError& failed) {
    WriteLog(failed.what());
    std::cerr << program_invocation_short_name << ": warning: " << failed.what()
              << std::endl;
    return nullptr;
  }
  return endpoint;
}
