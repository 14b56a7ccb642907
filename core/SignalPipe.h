// SIGTERM and SIGINT turned into a readable file descriptor, so that the
// main loop (Qt's or the headless one) ends the process cleanly.
#pragma once

// Installs the handlers once; returns the descriptor that becomes readable
// when a signal arrives.
int InstallShutdownSignalPipe();
// Blocks until a shutdown signal has arrived.
void WaitForShutdownSignal();
