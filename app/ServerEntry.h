// For integrators. RunServer: the one call that a build playing the police or the member card
// role makes from its main with the provider or device it supplies (see the
// README).
#pragma once

class TBaseMember;
class TBasePolice;

// Main thread, from main. Brings up the process-wide objects from the run's
// folders, installs the provider (or device) in its process-wide reference,
// runs the server of the kind (police 2, member card 3) with its window when
// there is a display, headless otherwise, until the window is closed or
// SIGTERM or SIGINT arrives; then removes the reference (under its lock, so
// no request is using it) and releases everything. The object must outlive
// the call. Returns the process exit code.
int RunServer(int argc, char** argv, TBasePolice& provider);
int RunServer(int argc, char** argv, TBaseMember& device);
