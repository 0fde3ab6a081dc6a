// Whether a display can be opened, asked before GTK is: GTK refuses to start
// without one, and then the program runs without a window (app/consoleapp.h).
#pragma once

// As GTK tries it: the Wayland socket named by WAYLAND_DISPLAY (by default
// "wayland-0" under XDG_RUNTIME_DIR), then the X display named by DISPLAY.
bool CanOpenDisplay();
