// Text between lockbridge and the Windows builds (the encoder host and the
// stand-in DLL, run by Wine): Linux paths as Windows opens them, UTF-8 and
// UTF-16, and Windows error codes as words.
//
// Plain functions, any thread; for the Windows builds only.
#pragma once

#include <windows.h>

#include <string>

// A Linux path as a Windows program under Wine opens it: Wine's own
// conversion (wine_get_dos_file_name, through the prefix's drive links)
// when the program runs under Wine and the path starts with "/", else the
// path as given.
std::wstring WindowsPathOf(const std::string& path);

std::wstring Utf16Of(const std::string& text);
std::string Utf8Of(const std::wstring& text);

// "The system cannot find the file specified (2)".
std::string WindowsErrorText(DWORD code);
