// Writing files: all of a buffer, retried after signals, and the random part
// of a temporary file's name. Header-only, so that the stand-in encoder
// library (icdll/), which links nothing of ours, shares it. A socket or a
// pipe whose peer may stall is written with a deadline instead
// (net/SocketIo.h).
//
// Thread contract: no shared state but the fallback counter of the name
// suffix, which is atomic; any thread may call either at any time.
#pragma once

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

// Writes all size bytes to fd (a file, or a blocking pipe such as standard
// error). False when it could not, with errno saying why (EIO when the
// system took nothing and gave no reason, so a full disk never loops).
inline bool WriteAllToFile(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

inline bool WriteAllToFile(int fd, const std::string& bytes) {
  return WriteAllToFile(fd, bytes.data(), bytes.size());
}

// Twelve hex digits for a temporary file's name, from the kernel's random
// source. Should that fail, the process, the time and a counter still make
// each name of a run differ: only the name's guessability suffers, and
// O_EXCL guards the file either way.
inline std::string RandomNameSuffix() {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long> taken{0};
    const unsigned long seed = static_cast<unsigned long>(getpid()) ^
                               static_cast<unsigned long>(time(nullptr)) ^
                               (++taken * 0x9e3779b9UL);
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (i * 8));
  }
  char hex[2 * sizeof bytes + 1];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                bytes[2], bytes[3], bytes[4], bytes[5]);
  return hex;
}
