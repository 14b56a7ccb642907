// The stand-in card encoder library: the six functions of the vendor's
// ICDLL, working on the simulated encoders of EncoderState. The open port
// lives in this process; the cards live in the state files, so the server,
// issuertest and encoder-sim all see the same encoder. The same source is
// the stand-in's Windows DLL (for the Windows encoder host under Wine),
// whose OpenPort can also exchange a byte with the serial port it names.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "icdll/EncoderState.h"

#ifdef _WIN32
// Exported by the module definition files (ICDLL-*.def), which also give
// _beep its name: mingw's C library declares a _beep of its own.
#define ICDLL_EXPORT extern "C"
#define ICDLL_BEEP SimBeep
#else
#define ICDLL_EXPORT extern "C" __attribute__((visibility("default")))
#define ICDLL_BEEP _beep
#endif
// A 32-bit vendor DLL uses __stdcall, and so does this one.
#if defined(_WIN32) && defined(__i386__)
#define ICDLL_CALL __stdcall
#else
#define ICDLL_CALL
#endif

// Not one of the vendor's functions: its presence tells the server (and
// through it the operator) that this is the stand-in, not a real encoder.
ICDLL_EXPORT const char lockbridge_simulated_encoder[] =
    "lockbridge stand-in encoder library";

namespace {

constexpr uint8_t kOk = 0;
constexpr uint8_t kNoCard = 1;
constexpr uint8_t kBadPath = 1;         // OpenPort: the state cannot be used
constexpr uint8_t kNoSuchPort = 2;      // OpenPort: a port number out of range
constexpr uint8_t kNotGuestCard = 2;    // CancelCard on a blank card
constexpr uint8_t kPortError = 4;       // no open port, or its state unreachable
constexpr uint8_t kNotBlankCard = 6;    // IssueCard on a written card
constexpr uint8_t kBlankCard = 7;       // ReadCard on a blank card

struct TOpenPort {
  bool Open = false;
  std::string Dir;
  int Port = 0;
};

std::mutex OpenPortLock;  // guards OpenedPort, and orders this process's calls
TOpenPort OpenedPort;

// An armed hang or crash, carried out once the state (with the failure used
// up) is stored and no lock is held, as a wedged library would: others
// still reach the encoder, and the next call goes through.
uint8_t Misbehave(int failure) {
  if (failure == kEncoderDialog) {
#ifdef _WIN32
    // Both kinds of text, as vendors' DLLs use either.
    MessageBoxA(nullptr, "Encoder not responding, check the cable", "ICDLL",
                MB_OKCANCEL | MB_ICONERROR);
    MessageBoxW(nullptr, L"\u7f16\u7801\u5668\u65e0\u54cd\u5e94", L"ICDLL",
                MB_OK | MB_ICONWARNING);
#endif
    return kPortError;
  }
#ifdef _WIN32
  if (failure == kEncoderCrash)
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0,
                   nullptr);
  if (failure == kEncoderHang || failure == kEncoderCrash)
    while (true) Sleep(INFINITE);
#else
  if (failure == kEncoderCrash) {
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  }
  if (failure == kEncoderHang || failure == kEncoderCrash)
    while (true) pause();
#endif
  return static_cast<uint8_t>(failure);
}

// Runs action on the open port's encoder as one locked change. A pending
// failure of op answers instead, once, without other effect. 4 when no port
// is open or its state cannot be read or stored.
uint8_t OnEncoder(const char* op,
                  const std::function<uint8_t(TEncoderState&)>& action) {
  int failure = -1;
  uint8_t result = kPortError;
  {
    std::lock_guard<std::mutex> guard(OpenPortLock);
    if (!OpenedPort.Open) return kPortError;
    std::string error;
    const bool stored =
        TEncoderStateFile(OpenedPort.Dir, OpenedPort.Port)
            .Update(
                [&](TEncoderState& state) {
                  failure = state.TakeFailure(op);
                  if (failure < 0) result = action(state);
                },
                error);
    if (!stored) return kPortError;
  }
  return failure >= 0 ? Misbehave(failure) : result;
}

#ifdef _WIN32
constexpr uint8_t kSerialSilent = 3;  // OpenPort: the serial port did not answer
constexpr char kEnquiry = 0x05;
constexpr char kAcknowledge = 0x06;
constexpr DWORD kSerialAnswerMs = 2000;

// ICDLL_SIM_SERIAL=1: OpenPort also talks to the serial port COM<port+1>,
// as a vendor's DLL does with its encoder: one enquiry byte out, the
// acknowledgement back within 2 s. Tests that Wine's port map reaches the
// device SerialDevice names.
bool SerialPortAnswers(int32_t port) {
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(port + 1);
  const HANDLE device = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = kSerialAnswerMs;
  timeouts.WriteTotalTimeoutConstant = kSerialAnswerMs;
  char answer = 0;
  DWORD moved = 0;
  const bool answered =
      SetCommTimeouts(device, &timeouts) &&
      WriteFile(device, &kEnquiry, 1, &moved, nullptr) && moved == 1 &&
      ReadFile(device, &answer, 1, &moved, nullptr) && moved == 1 &&
      answer == kAcknowledge;
  CloseHandle(device);
  return answered;
}
#endif

}  // namespace

ICDLL_EXPORT uint8_t ICDLL_CALL OpenPort(int32_t port) {
  if (port < 0 || port >= kEncoderPortCount) return kNoSuchPort;
#ifdef _WIN32
  const char* serial = std::getenv("ICDLL_SIM_SERIAL");
  if (serial && std::string(serial) == "1" && !SerialPortAnswers(port))
    return kSerialSilent;
#endif
  const std::string dir = DefaultEncoderStateDir();
  const TEncoderStateFile file(dir, port);
  int failure = -1;
  {
    std::string error;
    std::lock_guard<std::mutex> guard(OpenPortLock);
    // Update creates the directory when missing and fails when it is unusable.
    if (!file.Update(
            [&](TEncoderState& state) { failure = state.TakeFailure("open"); },
            error))
      return kBadPath;
    if (failure < 0) {
      OpenedPort = TOpenPort{true, dir, port};
      return kOk;
    }
  }
  return Misbehave(failure);
}

ICDLL_EXPORT uint8_t ICDLL_CALL ClosePort() {
  std::lock_guard<std::mutex> guard(OpenPortLock);
  OpenedPort = TOpenPort();
  return kOk;
}

ICDLL_EXPORT uint8_t ICDLL_CALL ICDLL_BEEP() {
  return OnEncoder("beep", [](TEncoderState& state) {
    ++state.Beeps;
    return kOk;
  });
}

ICDLL_EXPORT uint8_t ICDLL_CALL IssueCard(uint8_t* buffer, int32_t /*reserved*/) {
  if (!buffer) return kPortError;
  // A real encoder takes a moment to write a card; tests of what happens
  // meanwhile (another desk working on the same room) set how long, in ms.
  if (const char* writeMs = std::getenv("ICDLL_SIM_ISSUE_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(writeMs)));
  const std::string text(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
  return OnEncoder("issue", [&](TEncoderState& state) {
    if (state.Card == TEncoderCardKind::None) return kNoCard;
    if (state.Card != TEncoderCardKind::Blank) return kNotBlankCard;
    state.Card = TEncoderCardKind::Guest;
    state.Text = text;
    return kOk;
  });
}

// The buffer is filled only after the encoder's state was read and stored:
// a failed call leaves it as it was.
ICDLL_EXPORT uint8_t ICDLL_CALL ReadCard(uint8_t* buffer, int32_t capacity,
                                         int32_t* cardNumber) {
  if (!buffer) return kPortError;
  std::string text;
  uint32_t serial = 0;
  bool reached = false;  // false when an armed failure answered instead
  const uint8_t result = OnEncoder("read", [&](TEncoderState& state) {
    reached = true;
    if (state.Card == TEncoderCardKind::None) return kNoCard;
    serial = state.Serial;
    if (state.Card == TEncoderCardKind::Blank) return kBlankCard;
    text = state.Text;
    return kOk;
  });
  if (!reached) return result;
  if ((result == kOk || result == kBlankCard) && cardNumber)
    *cardNumber = static_cast<int32_t>(serial);
  if (result == kOk) {
    size_t length = std::min<size_t>(text.size(), 255);
    if (capacity < 0) length = 0;
    else length = std::min<size_t>(length, static_cast<size_t>(capacity));
    buffer[0] = static_cast<uint8_t>(length);
    std::memcpy(buffer + 1, text.data(), length);
  }
  return result;
}

ICDLL_EXPORT uint8_t ICDLL_CALL CancelCard() {
  return OnEncoder("cancel", [](TEncoderState& state) {
    if (state.Card == TEncoderCardKind::None) return kNoCard;
    if (state.Card == TEncoderCardKind::Blank) return kNotGuestCard;
    state.Card = TEncoderCardKind::Blank;
    state.Text.clear();
    return kOk;
  });
}
