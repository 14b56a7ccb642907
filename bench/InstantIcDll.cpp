// An encoder library for benchmarks: the six functions of the vendor's
// ICDLL, answering at once from memory. Put beside a copy of the server, it
// makes a request cost what the server itself costs, not what the stand-in
// encoder's state file costs. Always a card on the encoder, always success.
// Also built as Windows DLLs (x86-64, and i686 with __stdcall), so that the
// Windows hosts under Wine are measured against the Linux host on the same
// instant library.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "encoder/IcDll.h"  // ICDLL_CALL: __stdcall for a 32-bit DLL

#ifdef _WIN32
// Exported by the module definition files (InstantICDLL-*.def), which also
// give _beep its name: mingw's C library declares a _beep of its own.
#define ICDLL_EXPORT extern "C"
#define ICDLL_BEEP InstantBeep
#else
#define ICDLL_EXPORT extern "C" __attribute__((visibility("default")))
#define ICDLL_BEEP _beep
#endif

namespace {

std::mutex CardLock;  // guards CardText
// Building 1, floor 2, room 3, 2026-12-15 14:00 to 2026-12-17 12:00.
std::string CardText = "00100200326121514002612171200";

}  // namespace

ICDLL_EXPORT uint8_t ICDLL_CALL OpenPort(int32_t) { return 0; }
ICDLL_EXPORT uint8_t ICDLL_CALL ClosePort() { return 0; }
ICDLL_EXPORT uint8_t ICDLL_CALL ICDLL_BEEP() { return 0; }
ICDLL_EXPORT uint8_t ICDLL_CALL CancelCard() { return 0; }

ICDLL_EXPORT uint8_t ICDLL_CALL IssueCard(uint8_t* buffer, int32_t) {
  if (!buffer) return 4;
  std::lock_guard<std::mutex> guard(CardLock);
  CardText.assign(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
  return 0;
}

ICDLL_EXPORT uint8_t ICDLL_CALL ReadCard(uint8_t* buffer, int32_t capacity,
                                         int32_t* cardNumber) {
  if (!buffer) return 4;
  std::lock_guard<std::mutex> guard(CardLock);
  std::size_t length = CardText.size();
  if (length > 255) length = 255;
  if (capacity >= 0 && length > static_cast<std::size_t>(capacity))
    length = static_cast<std::size_t>(capacity);
  buffer[0] = static_cast<uint8_t>(length);
  std::memcpy(buffer + 1, CardText.data(), length);
  if (cardNumber) *cardNumber = 4711;
  return 0;
}
