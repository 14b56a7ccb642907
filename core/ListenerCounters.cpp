/*
 * Defines the one ListenerCounters object that the whole program shares.
 */
#include "core/ListenerCounters.h"

TListenerCounters ListenerCounters;
