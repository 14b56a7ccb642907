// Whether the programs can open windows: a display is named in the
// environment. Decided before any Qt object exists, since Qt ends the process
// when it cannot reach a display.
//
// Thread and ownership: reads the environment only; call it at start-up,
// before any thread that might change the environment.
#pragma once

// DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool HasDisplay();
