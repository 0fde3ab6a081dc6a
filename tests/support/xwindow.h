// Finding and closing top-level windows on the test display, as a window
// manager would: the close request reaches the program as WM_DELETE_WINDOW.
#pragma once

#include <chrono>
#include <string>

namespace testsupport {

// Waits until a top-level window with this exact title exists on $DISPLAY.
bool WaitForWindow(const std::string &title, std::chrono::milliseconds timeout);
// Asks the window with this title to close; false when there is none.
bool RequestWindowClose(const std::string &title);

} // namespace testsupport
