// Whether the programs can open windows: a display is named in the
// environment. Decided before any Qt object exists, since Qt ends the process
// when it cannot reach a display.
#pragma once

// DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool HasDisplay();
