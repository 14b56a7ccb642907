// Whether this process can write a file, asked at start-up so that a folder
// or file the service cannot write is told to the operator at once rather
// than found by every request failing.
//
// A free function without state: any thread.
#pragma once

#include <string>

// Empty when path can be written (or, when missing, created in its folder);
// otherwise why not, e.g. "the folder /opt/lockbridge is not writable:
// Permission denied". A file marked read-only counts as not writable, even
// for root, as the log and the settings treat it.
std::string WhyNotWritable(const std::string& path);
