/*
 * Patches user32 in this process's memory so that its message box functions jump to the Box
 * functions here. Those bring caption and text to UTF-16 and pass them to Note, which picks the
 * answer from the box type and stores a line for the log. TakeCaughtMessageBoxes later empties
 * that store. Callers get their answer without waiting for a take, even when the store is full.
 */
#include "encoderhost/DialogCatcher.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "base/Mutex.h"
#include "encoder/WindowsText.h"

namespace {

constexpr size_t kShownCharacters = 300;

// Guards the kept lines and the count together, so that a take sees both from the same moment.
TMutex CaughtLock;
std::vector<std::string> Caught GUARDED_BY(CaughtLock);
size_t Dropped GUARDED_BY(CaughtLock) = 0;

// The button a closed box answers with: the one that does least, so that a
// library asking "retry?" is not sent round again.
int Answer(UINT type, const char*& name) {
  // The mask removes icon and default-button flags: MB_YESNO with MB_ICONERROR is 0x14, masked to
  // 4, and still answers No.
  switch (type & MB_TYPEMASK) {
    case MB_OK: name = "OK"; return IDOK;
    case MB_YESNO: name = "No"; return IDNO;
    case MB_ABORTRETRYIGNORE: name = "Abort"; return IDABORT;
    default: name = "Cancel"; return IDCANCEL;  // every other type has one
  }
}

std::string Shown(std::wstring text) {
  // Cut before the conversion, so the limit counts UTF-16 units; the UTF-8 result can have more
  // bytes than that.
  if (text.size() > kShownCharacters) text.resize(kShownCharacters);
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7f) c = L' ';
  return Utf8Of(text);
}

std::wstring TextOf(const char* text) {  // the ANSI code page's
  if (!text) return std::wstring();
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

// A null caption or text is allowed in a message box, but building a wstring from null is
// undefined.
std::wstring TextOf(const wchar_t* text) { return text ? text : L""; }

int Note(const std::wstring& caption, const std::wstring& text, UINT type) {
  const char* name = "";
  const int answer = Answer(type, name);
  // Built before the lock is taken, so other threads showing boxes wait only for the store.
  std::string line = "a message box (\"" + Shown(caption) + "\": \"" + Shown(text) +
                     "\"), answered " + name;
  TMutexLock guard(CaughtLock);
  if (Caught.size() < kCaughtMessageBoxLimit) Caught.push_back(std::move(line));
  else ++Dropped;
  return answer;
}

// The replacements must keep the calling convention and parameters of the functions they stand in
// for: in a 32-bit build the called function removes its arguments from the stack, and a mismatch
// would upset the caller's.
int WINAPI BoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return Note(TextOf(caption), TextOf(text), type);
}
int WINAPI BoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  return Note(TextOf(caption), TextOf(text), type);
}
int WINAPI BoxExA(HWND, LPCSTR text, LPCSTR caption, UINT type, WORD) {
  return Note(TextOf(caption), TextOf(text), type);
}
int WINAPI BoxExW(HWND, LPCWSTR text, LPCWSTR caption, UINT type, WORD) {
  return Note(TextOf(caption), TextOf(text), type);
}
// A text or caption given as a resource number is not shown.
template <typename TParams>
int Indirect(const TParams* box) {
  // Zero is what the real function returns when it fails; no box is noted.
  if (!box) return 0;
  return Note(IS_INTRESOURCE(box->lpszCaption) ? L"" : TextOf(box->lpszCaption),
              IS_INTRESOURCE(box->lpszText) ? L"" : TextOf(box->lpszText),
              box->dwStyle);
}
int WINAPI BoxIndirectA(const MSGBOXPARAMSA* box) { return Indirect(box); }
int WINAPI BoxIndirectW(const MSGBOXPARAMSW* box) { return Indirect(box); }
// Not declared by the headers, but exported and used.
int WINAPI BoxTimeoutA(HWND, LPCSTR text, LPCSTR caption, UINT type, WORD, DWORD) {
  return Note(TextOf(caption), TextOf(text), type);
}
int WINAPI BoxTimeoutW(HWND, LPCWSTR text, LPCWSTR caption, UINT type, WORD, DWORD) {
  return Note(TextOf(caption), TextOf(text), type);
}

// Overwrites the start of target with a jump to replacement. The original
// is never called again, so nothing of it needs keeping; each of user32's
// MessageBox functions is far longer than the jump.
bool Redirect(void* target, const void* replacement) {
  const uintptr_t to = reinterpret_cast<uintptr_t>(replacement);
#if defined(__x86_64__)
  // Two opcode bytes, eight of address and two for the jump make 12. rax carries no argument in
  // the x64 convention, so the caller's arguments reach the replacement untouched.
  uint8_t jump[12] = {0x48, 0xb8};  // mov rax, to; jmp rax
  std::memcpy(jump + 2, &to, sizeof to);
  jump[10] = 0xff;
  jump[11] = 0xe0;
#else
  uint8_t jump[5] = {0xe9};  // jmp rel32
  // The offset counts from the end of the jump: from 0x1000 to 0x3000 it is 0x3000 - 0x1005 =
  // 0x1ffb. A backward jump wraps round as unsigned and still lands right.
  const uintptr_t from = reinterpret_cast<uintptr_t>(target) + sizeof jump;
  const uint32_t relative = static_cast<uint32_t>(to - from);
  std::memcpy(jump + 1, &relative, sizeof relative);
#endif
  DWORD was = 0;
  // Code pages are normally not writable; the former protection is put back after the copy.
  if (!VirtualProtect(target, sizeof jump, PAGE_EXECUTE_READWRITE, &was)) return false;
  std::memcpy(target, jump, sizeof jump);
  DWORD ignored = 0;
  VirtualProtect(target, sizeof jump, was, &ignored);
  FlushInstructionCache(GetCurrentProcess(), target, sizeof jump);
  return true;
}

template <typename TFunction>
const void* Address(TFunction function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

bool CatchMessageBoxes(std::string& error) {
  // The handle is not released, which keeps the patched module loaded.
  const HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (!user32) {
    error = "cannot load user32.dll: " + WindowsErrorText(GetLastError());
    return false;
  }
  const struct {
    const char* Name;
    const void* Replacement;
  } boxes[] = {
      {"MessageBoxA", Address(BoxA)},
      {"MessageBoxW", Address(BoxW)},
      {"MessageBoxExA", Address(BoxExA)},
      {"MessageBoxExW", Address(BoxExW)},
      {"MessageBoxIndirectA", Address(BoxIndirectA)},
      {"MessageBoxIndirectW", Address(BoxIndirectW)},
      {"MessageBoxTimeoutA", Address(BoxTimeoutA)},
      {"MessageBoxTimeoutW", Address(BoxTimeoutW)},
  };
  // Stops at the first function that fails; those redirected before it stay redirected.
  for (const auto& box : boxes) {
    FARPROC original = GetProcAddress(user32, box.Name);
    if (!original || !Redirect(reinterpret_cast<void*>(original), box.Replacement)) {
      error = std::string("cannot redirect user32's ") + box.Name + ": " +
              WindowsErrorText(GetLastError());
      return false;
    }
  }
  return true;
}

std::vector<std::string> TakeCaughtMessageBoxes() {
  TMutexLock guard(CaughtLock);
  std::vector<std::string> taken;
  taken.swap(Caught);
  // With a limit of 8, eleven boxes since the last take give eight lines and then "3 more message
  // boxes, answered alike".
  if (Dropped > 0)
    taken.push_back(std::to_string(Dropped) + " more message boxes, answered alike");
  Dropped = 0;
  return taken;
}
