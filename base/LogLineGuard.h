// Keeps text that came from outside (a request, a card field) from passing
// for log entries or acting on a terminal. An entry starts with its time
// stamp at the start of a line; a message may span several lines (a
// received request is logged as it came), so a line of it that begins with
// a digit, as a time stamp does, is marked "> ". Control characters other
// than TAB, LF and CR are written escaped, "\x1b", and so are the C1
// controls of UTF-8 ("\u009b"), which some terminals obey too; a reader
// running `tail -f` sees them as text.
#pragma once

#include <string>

// The message as it may be written into the log. Pure; safe from any thread.
std::string GuardLogText(const std::string& message);
