#pragma once

namespace testsupport {

// Starts an Xvfb of this process's own and points DISPLAY at it, so window
// tests running side by side never click or type into each other's windows
// (with no window manager, keys go to whatever window is under the pointer).
// Xvfb picks a free display number itself and dies with this process.
// TINDRA_TEST_DISPLAY=shared keeps the display the process was given, for
// watching a test on a real screen. Returns false, with a message on stderr,
// when no display could be had.
bool UsePrivateDisplay();

} // namespace testsupport
