// Whether a library named in the settings may be loaded: code lockbridge
// runs must not be a file that an account other than root or lockbridge's
// own can change, or put there. Asked at start-up for EncoderLibrary.
//
// A Windows library's folder is its home: the host loads the helper DLLs
// it imports from there and runs in it (it reads its settings files there
// by relative name), so the folder itself and every DLL in it count as the
// library.
//
// Plain function, any thread.
#pragma once

#include <string>

// Empty when path is a regular file (not a link) owned by root or by this
// process's account, neither it nor a folder above it writable by group or
// others (a sticky folder such as /tmp excepted, whose entries only their
// owner may replace, but never the library's own folder, where a file put
// next to it would be loaded or read), and every such folder owned by root
// or this account; for a ".dll" (any case), every other ".dll" in its
// folder likewise (not a link, owned by root or this account, not writable
// by group or others). Otherwise what is wrong and what to do, naming the
// file or folder. A folder of more than kLibraryFolderEntryLimit entries is
// refused rather than read to its end.
std::string WhyNotTrustedLibrary(const std::string& path);

constexpr int kLibraryFolderEntryLimit = 10000;
