/*
 * Defines the shared counters, constant-initialized to zero before any dynamic initializer runs.
 */
#include "net/ListenerCounters.h"

TListenerCounters ListenerCounters;
