// SIGTERM and SIGINT turned into a readable file descriptor, so that the
// main loop (Qt's or the headless one) ends the process cleanly.
//
// The signals are blocked and taken by one thread of our own in sigwait, so
// no handler ever interrupts another thread: a handler interrupting the
// main thread is deferred by ThreadSanitizer until that thread makes a call
// it intercepts, and the main thread may sit in read() or a Qt loop for good.
#pragma once

#include <string>

// Call first in main, before any other thread exists: blocks the signals in
// the calling thread (so in every thread it starts later) and starts the
// waiting thread, once. Returns the descriptor that becomes readable (one
// byte per signal) when a signal arrives. Throws std::runtime_error when
// the pipe or the thread cannot be made.
int InstallShutdownSignalPipe();
// Blocks until a shutdown signal has arrived (and takes its byte, the
// signal's number); returns that number.
int WaitForShutdownSignal();
// "SIGTERM", "SIGINT" for the pipe's byte, else "a shutdown signal".
std::string ShutdownSignalName(int signal);
