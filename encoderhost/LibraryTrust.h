// Whether a library named in the settings may be loaded: code lockbridge
// runs must not be a file that an account other than root or lockbridge's
// own can change, or put there. Asked at start-up for EncoderLibrary.
//
// Plain function, any thread.
#pragma once

#include <string>

// Empty when path is a regular file (not a link) owned by root or by this
// process's account, neither it nor a folder above it writable by group or
// others (a sticky folder such as /tmp excepted, whose entries only their
// owner may replace), and every such folder owned by root or this account.
// Otherwise what is wrong, naming the file or folder.
std::string WhyNotTrustedLibrary(const std::string& path);
