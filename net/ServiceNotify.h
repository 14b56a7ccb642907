// Telling systemd how the service is doing: READY=1 once it listens,
// STOPPING=1 when it begins to stop, WATCHDOG=1 while it is well.
//
// The documented datagram protocol written out rather than libsystemd's
// sd_notify: it is one sendto on the AF_UNIX socket that $NOTIFY_SOCKET
// names, some thirty lines, and it spares every build and the package a
// library dependency for it. Without $NOTIFY_SOCKET (a desk, a test, any
// service manager but systemd's) every call does nothing.
//
// Threads: any; reads the environment on each call.
#pragma once

#include <chrono>
#include <string>

// Sends state ("READY=1", ...) to $NOTIFY_SOCKET without ever blocking;
// true when it went out. False, and nothing sent, without the variable.
bool NotifyServiceManager(const std::string& state);

// The watchdog interval systemd asks for ($WATCHDOG_USEC, when
// $WATCHDOG_PID is unset or this process); zero when none.
std::chrono::microseconds ServiceWatchdogInterval();
