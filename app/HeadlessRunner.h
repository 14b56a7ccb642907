// Running the server without a window: as a service, or in tests. Memo
// lines go to standard output, what would be an error box to standard error.
#pragma once

#include <string>

#include "base/InterfaceKind.h"

class TBaseDoorlock;

// Sets the interface kind (door lock unless another build asks for its
// kind), makes driver (when not null) the process-wide Doorlock, starts the
// listener and serves until SIGTERM or SIGINT, then stops it. Returns the
// exit code: 0, or 1 when the listener could not start. Under systemd
// ($NOTIFY_SOCKET) it says READY=1 once listening, sends the watchdog's
// heartbeat while the listener and the card path are alive, and says
// STOPPING=1 when the signal has come. stopCause (when given) receives the
// signal's name ("SIGTERM", "SIGINT"), for the stop's line; it stays empty
// when the listener could not start.
int RunHeadless(TBaseDoorlock* driver, int kind = kDoorlockInterface,
                std::string* stopCause = nullptr);
