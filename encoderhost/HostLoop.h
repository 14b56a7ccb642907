// The encoder host's work once it has tried to bind the library, the same
// in the Linux host and the Windows host: the load report (the binding's
// outcome, or its error), then one library call per request, each answered
// before the next is read, until lockbridge closes the channel.
//
// The host's main thread; the binding (IcDll, IcDllOrigin) is filled.
#pragma once

#include <functional>
#include <string>
#include <vector>

class THostChannel;

// What the library did meanwhile that lockbridge should log (the Windows
// host's caught message boxes), each as "a message box (...), answered OK".
using TLibraryEvents = std::function<std::vector<std::string>()>;

// loadError is empty when the library was bound. events, when given, is
// asked before the load report and before each reply; each event goes
// ahead of it as a notice naming the library and the call. Returns the
// host's exit code: 0 when lockbridge closed the channel, 1 when the
// library could not be bound or a request was malformed (said on standard
// error).
int ServeEncoderCalls(const std::string& loadError, THostChannel& channel,
                      const TLibraryEvents& events = nullptr);
