// A test library shaped like a vendor's SDK: plain __stdcall exports (the
// module definition files give them their plain names), an import of the
// helper vdep.dll beside it, and a settings file read by relative name
// (".\vendor.ini", the working directory), as vendors' DLLs do.
// OpenPort answers 3 when the settings file is not found there; ReadCard
// gives the card text that the helper holds.
#include <windows.h>

#include <cstdint>
#include <cstring>

#if defined(__i386__)
#define VENDOR_CALL __stdcall
#else
#define VENDOR_CALL
#endif

extern "C" __declspec(dllimport) const char* VendorCardText();

namespace {

bool SettingsFound() {
  char port[32] = "";
  GetPrivateProfileStringA("Encoder", "Port", "", port, sizeof port, ".\\vendor.ini");
  return port[0] != '\0';
}

}  // namespace

extern "C" {

uint8_t VENDOR_CALL OpenPort(int32_t) { return SettingsFound() ? 0 : 3; }
uint8_t VENDOR_CALL ClosePort() { return 0; }
uint8_t VENDOR_CALL VendorBeep() { return 0; }
uint8_t VENDOR_CALL IssueCard(uint8_t*, int32_t) { return 0; }
uint8_t VENDOR_CALL CancelCard() { return 0; }

uint8_t VENDOR_CALL ReadCard(uint8_t* buffer, int32_t capacity, int32_t* number) {
  if (!buffer) return 4;
  const char* text = VendorCardText();
  size_t length = std::strlen(text);
  if (capacity >= 0 && length > static_cast<size_t>(capacity))
    length = static_cast<size_t>(capacity);
  buffer[0] = static_cast<uint8_t>(length);
  std::memcpy(buffer + 1, text, length);
  if (number) *number = 4711;
  return 0;
}

}  // extern "C"
