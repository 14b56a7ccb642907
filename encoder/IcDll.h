// Binding of the card encoder library (libICDLL.so, or a Windows DLL in
// lockbridge-encoder-host.exe): its six functions, looked up by name when
// the program loads.
#pragma once

#include <cstdint>
#include <string>

// Vendors' 32-bit Windows libraries use __stdcall; elsewhere there is one
// calling convention.
#if defined(_WIN32) && defined(__i386__)
#define ICDLL_CALL __stdcall
#else
#define ICDLL_CALL
#endif

// What the library answers for a port it cannot talk to. lockbridge answers
// the same for a function the library lacks and for an encoder host that
// does not answer, so callers see one code for "no encoder there".
constexpr uint8_t kPortError = 4;

struct TIcDllFunctions {
  uint8_t(ICDLL_CALL* OpenPort)(int32_t port) = nullptr;
  uint8_t(ICDLL_CALL* ClosePort)() = nullptr;
  uint8_t(ICDLL_CALL* Beep)() = nullptr;  // exported as _beep
  uint8_t(ICDLL_CALL* IssueCard)(uint8_t* buffer, int32_t reserved) = nullptr;
  uint8_t(ICDLL_CALL* ReadCard)(uint8_t* buffer, int32_t capacity,
                                int32_t* cardNumber) = nullptr;
  uint8_t(ICDLL_CALL* CancelCard)() = nullptr;
};

// The process-wide binding, filled by LoadIcDll.
extern TIcDllFunctions IcDll;

// Where the bound library was loaded from, and whether it is the stand-in
// (it exports lockbridge_simulated_encoder; a vendor library does not).
// Filled by LoadIcDll with the binding; read by the start-up report.
struct TIcDllOrigin {
  std::string Path;
  bool Simulated = false;
};
extern TIcDllOrigin IcDllOrigin;

// Loads libICDLL.so from exeDir first, then from the system's library path,
// and binds the six functions. On failure returns false and sets error to a
// message naming what is missing (the library, or the function).
bool LoadIcDll(const std::string& exeDir, std::string& error);

// Loads the library at path (EncoderLibrary), nowhere else, and binds the
// six functions; errors as LoadIcDll's. In the Windows host path is the
// Linux path of the DLL, and each function is also looked up by the names
// a 32-bit __stdcall export is given (OpenPort@4, _OpenPort@4).
bool LoadIcDllFile(const std::string& path, std::string& error);
