// Binding of the card encoder library (libICDLL.so): its six functions,
// looked up by name when the program loads.
#pragma once

#include <cstdint>
#include <string>

struct TIcDllFunctions {
  uint8_t (*OpenPort)(int32_t port) = nullptr;
  uint8_t (*ClosePort)() = nullptr;
  uint8_t (*Beep)() = nullptr;  // exported as _beep
  uint8_t (*IssueCard)(uint8_t* buffer, int32_t reserved) = nullptr;
  uint8_t (*ReadCard)(uint8_t* buffer, int32_t capacity,
                      int32_t* cardNumber) = nullptr;
  uint8_t (*CancelCard)() = nullptr;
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
