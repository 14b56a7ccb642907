// The start-up, serving and shutdown of a server process, toolkit-free and
// shared by every server program: lockbridged, lockbridge (with or without
// its window) and the police and member card builds.
#pragma once

#include <functional>

#include "app/ServerFace.h"

// First in every server program's main, before any thread exists: the
// shutdown signals blocked in every thread and waited for by one, the soft
// open-file limit raised, SIGPIPE ignored.
void PrepareServerProcess();

// Main thread. The door lock server: binds the encoder library, brings up
// the process-wide objects from the run's folders, opens the encoder's port
// around face.Serve, and releases everything in reverse. Returns the exit
// code (1 when the library, a site setting or the listener fails).
int RunDoorlockServer(TServerFace& face);

// Main thread. The same for a role that drives no encoder (police 2, member
// card 3): its handler class must be registered already; install(true) puts
// the provider or device in its process-wide reference before serving,
// install(false) takes it out (under its lock) before anything is released.
int RunRoleServer(int kind, TServerFace& face,
                  const std::function<void(bool)>& install);
