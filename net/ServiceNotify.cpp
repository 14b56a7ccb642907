/*
 * Speaks systemd's notification protocol using only environment variables: one function sends a
 * state as a single datagram, the other reads the watchdog interval, and missing or malformed
 * settings yield false or zero.
 */
#include "net/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

bool NotifyServiceManager(const std::string& state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || !*path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  // A path socket, or an abstract one written with a leading "@".
  if ((path[0] != '/' && path[0] != '@') || length >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path, length);
  if (path[0] == '@') address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length ends an abstract name, so passing the full struct size would make the trailing
  // zeros part of it; "@abc" counts four bytes past the offset.
  const auto addressLength =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent =
      sendto(fd, state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&address), addressLength);
  close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

std::chrono::microseconds ServiceWatchdogInterval() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  if (!usec || !*usec) return std::chrono::microseconds(0);
  const char* pid = std::getenv("WATCHDOG_PID");
  if (pid && *pid && std::strtoll(pid, nullptr, 10) != getpid())
    return std::chrono::microseconds(0);
  char* end = nullptr;
  const long long value = std::strtoll(usec, &end, 10);
  // Trailing text rejects the whole value: "30s" stops at the "s" and gives zero.
  if (*end != '\0' || value <= 0) return std::chrono::microseconds(0);
  return std::chrono::microseconds(value);
}
