// A port on 127.0.0.1 that was free a moment ago (held on port 0 and let go
// again), for a server under test whose port must be known beforehand.
#pragma once

#include "tests/support/PortHold.h"

// -1 when no port could be had.
inline int FreePort() { return TPortHold().Port(); }
