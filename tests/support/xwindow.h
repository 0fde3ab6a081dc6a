// Finding and closing top-level windows on the test display, as a window
// manager would: the close request reaches the program as WM_DELETE_WINDOW.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testsupport {

class Process;

// Tests share one display, so a window is known by its title and by the
// process that owns it (_NET_WM_PID), never by its title alone.

// Waits until process `pid` shows a top-level window with this exact title.
bool WaitForWindow(pid_t pid, const std::string &title, std::chrono::milliseconds timeout);
// Asks that window to close; false when there is none.
bool RequestWindowClose(pid_t pid, const std::string &title);
// Asks `program`'s window to close, as a person would with the title bar's
// button, and waits until the program has ended; its exit status, or nothing
// when it never ended. A window that a scan holds takes no input and lets
// such a close go: the close is asked again, as a person would, until the
// program ends.
std::optional<int> CloseWindowAndWait(Process &program, const std::string &title);

// The shown window of process `pid` with this title: its top-left corner on
// the screen, and a move of it there (as a user dragging it would).
std::optional<std::pair<int, int>> WindowPosition(pid_t pid, const std::string &title);
bool MoveWindowTo(pid_t pid, const std::string &title, int x, int y);
// Titles of every shown top-level window of process `pid` (a box included).
std::vector<std::string> ShownWindowTitles(pid_t pid);

// What the display shows in a rectangle of the screen, as the X server has it
// now (whatever lies on top), row by row as 0xRRGGBB; empty when it cannot be
// read. Reads through a connection of its own, so it sees what a person would
// see even while the window's owner is blocked.
std::vector<std::uint32_t> ReadScreen(int x, int y, int width, int height);

// Whether a popup (an open menu or list: a window the window manager never
// sees) is shown on the display. Looks only, through a connection of its own.
bool PopupShown();

} // namespace testsupport
