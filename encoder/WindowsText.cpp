/*
 * Turns text and paths into what Windows calls accept, and error codes into words. Both converters
 * call Windows twice, first for the size and then to fill a string of that size; a size of zero or
 * less gives an empty string. WindowsPathOf falls back on Utf16Of when Wine's own conversion does
 * not apply or gives nothing.
 */
#include "encoder/WindowsText.h"

std::wstring Utf16Of(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
  // The -1 above makes the count include the closing zero: "COM1" gives 5, cut to 4 here so the
  // zero does not end up inside joined strings.
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

std::string Utf8Of(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], length, nullptr,
                      nullptr);
  narrow.resize(static_cast<size_t>(length - 1));
  return narrow;
}

std::wstring WindowsPathOf(const std::string& path) {
  using TConvert = WCHAR*(CDECL*)(const char*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found =
      kernel ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
  if (!found || path.empty() || path[0] != '/') return Utf16Of(path);
  const auto convert = reinterpret_cast<TConvert>(reinterpret_cast<void*>(found));
  WCHAR* converted = convert(path.c_str());
  if (!converted) return Utf16Of(path);
  std::wstring result(converted);
  // The converter's buffer belongs to the process heap, so it is freed only after result has
  // copied it.
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

std::string WindowsErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : "error";
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break, which would split the code from its text.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message + " (" + std::to_string(code) + ")";
}
