#include "metrics/MetricsEndpoint.h"

#include <arpa/inet.h>
#include <errno.h>  // program_invocation_short_name
#include <microhttpd.h>
#include <netinet/in.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <system_error>

#include "base/Errors.h"
#include "net/ListenerControl.h"
#include "base/LogFile.h"
#include "base/Mutex.h"
#include "metrics/ExpositionText.h"
#include "metrics/MetricsRegistry.h"

struct TMetricsEndpoint::TContext {
  TTcpServer::TPeerFilter Admit;  // null: everyone
  TRender Render;
  std::chrono::seconds HeaderDeadline{5};
  // The library's last complaint, for the error when it cannot start.
  TMutex Lock;
  std::string LastError GUARDED_BY(Lock);

  // One open connection, as the deadline for its headers sees it.
  struct TOpen {
    int Fd = -1;
    std::chrono::steady_clock::time_point HeadersDue;
    bool InRequest = false;  // its headers are in, its reply is on its way
    bool Cut = false;        // shut down at its deadline; the library closes it
  };
  // Touched only where the library calls back, and by the endpoint thread
  // between its turns: the library runs on that thread alone (and on the
  // owner's, in Stop, after it has ended).
  std::map<MHD_Connection*, TOpen> Open;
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

// How often the endpoint thread looks for overdue headers at the least.
constexpr int kPassMs = 200;

void NoteConnection(void* cls, MHD_Connection* connection,
                    void** /*socketContext*/,
                    MHD_ConnectionNotificationCode what) {
  auto* context = static_cast<TMetricsEndpoint::TContext*>(cls);
  if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
    context->Open.erase(connection);
    return;
  }
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  TMetricsEndpoint::TContext::TOpen open;
  open.Fd = info ? info->connect_fd : -1;
  open.HeadersDue = std::chrono::steady_clock::now() + context->HeaderDeadline;
  context->Open[connection] = open;
}

// A reply has gone out: on a kept-alive connection the next request's
// headers have their own deadline from now.
void NoteRequestDone(void* cls, MHD_Connection* connection,
                     void** /*requestState*/,
                     MHD_RequestTerminationCode /*why*/) {
  auto* context = static_cast<TMetricsEndpoint::TContext*>(cls);
  const auto open = context->Open.find(connection);
  if (open == context->Open.end()) return;
  open->second.InRequest = false;
  open->second.HeadersDue =
      std::chrono::steady_clock::now() + context->HeaderDeadline;
}

// Shuts down every connection whose headers are overdue; the library finds
// it ended at its next turn and closes it (on this same thread, so the
// descriptor is still the connection's here).
void CutOverdue(TMetricsEndpoint::TContext& context) {
  const auto now = std::chrono::steady_clock::now();
  for (auto& entry : context.Open) {
    TMetricsEndpoint::TContext::TOpen& open = entry.second;
    if (open.InRequest || open.Cut || open.Fd < 0 || now < open.HeadersDue)
      continue;
    shutdown(open.Fd, SHUT_RDWR);
    open.Cut = true;
  }
}

// Answers at the first call, before any body is read: no request here has
// one, and the library closes a connection whose body was not taken.
MHD_Result HandleRequest(void* cls, MHD_Connection* connection,
                         const char* url, const char* method,
                         const char* /*version*/, const char* /*uploadData*/,
                         size_t* /*uploadDataSize*/, void** /*requestState*/) {
  auto* context = static_cast<TMetricsEndpoint::TContext*>(cls);
  const auto open = context->Open.find(connection);
  if (open != context->Open.end()) open->second.InRequest = true;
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
  FContext->HeaderDeadline = std::chrono::seconds(limits.HeaderDeadlineSeconds);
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
  // An IPv6 socket takes IPv4 peers too (as mapped addresses, which
  // AllowedPeers reads as IPv4): "::" is every address of both families,
  // as for the PMS port.
  const bool v6 = bind.ss_family == AF_INET6;
  // The library runs on the endpoint's own thread (Run), between whose
  // turns the overdue headers are cut.
  unsigned flags = MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                   (v6 ? MHD_USE_DUAL_STACK : 0);
  FDaemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(FAddress.Port), AdmitPeer, FContext,
      HandleRequest, FContext,
      MHD_OPTION_EXTERNAL_LOGGER, LogFromLibrary, FContext,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&bind),
      MHD_OPTION_CONNECTION_LIMIT, FLimits.Connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, FLimits.ConnectionsPerPeer,
      MHD_OPTION_CONNECTION_TIMEOUT, FLimits.IdleTimeoutSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, FLimits.MemoryPerConnection,
      MHD_OPTION_NOTIFY_CONNECTION, NoteConnection, FContext,
      MHD_OPTION_NOTIFY_COMPLETED, NoteRequestDone, FContext,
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
  FStopping = false;
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    MHD_stop_daemon(FDaemon);
    FDaemon = nullptr;
    throw ESocketError("Could not serve the metrics at " + FAddress.Text() +
                       ": " + error.what());
  }
  WriteLog(kLogPrefix + std::string("serving GET /metrics at ") +
           FAddress.Text());
}

void TMetricsEndpoint::Run() {
  while (!FStopping.load()) {
    if (MHD_run_wait(FDaemon, kPassMs) != MHD_YES)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPassMs));
    CutOverdue(*FContext);
  }
}

void TMetricsEndpoint::Stop() {
  if (!FDaemon) return;
  FStopping = true;
  FThread.join();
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
