// What every window test shares: the dialogs seam answered by the test, the
// window under test closed afterwards, and a user's moves on the real window
// (a click, typing into a box, a choice made by keyboard, a popup menu). Each
// move sends real input and then waits for the program to have taken it (the
// button's event, the box's text, the menu closed), never for a fixed time.
#pragma once

#include "boxseam.h"
#include "pump.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/choice.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/weakref.h>

namespace testsupport {

// Sees every event the program processes while it lives, before the
// handlers do, and tells each to `onEvent`.
class CEventWatch : public wxEventFilter {
public:
    explicit CEventWatch(std::function<void(wxEvent &)> onEvent);
    ~CEventWatch() override;
    int FilterEvent(wxEvent &event) override;

private:
    std::function<void(wxEvent &)> m_onEvent;
};

wxPoint CentreOf(wxWindow *target);
// Moves the pointer and waits until the display has it there.
bool MovePointerTo(wxPoint where);
// Clicks `target` (its middle, or `where` on the screen) and waits until the
// program has taken the click: a button's or a check box's own event, the
// mouse button's release in the control, or for a choice its list shown.
bool ClickOn(wxWindow *target);
bool ClickOn(wxWindow *target, wxPoint where);
// Replaces the text of a text or combo box by typing, as a user would: a
// click into it (at `where` when given), Ctrl+A, Delete, the text; then Enter
// when asked. Waits until the box holds the text and Enter was handled.
bool TypeInto(wxWindow *target, const wxString &text, bool pressEnter, const wxPoint *where = nullptr);
// Gives the control the focus and waits until it has it.
bool FocusOn(wxWindow *target);
// Types into the control that has the focus, without clicking first.
bool TypeIntoFocus(wxWindow *target, const wxString &text, bool pressEnter);
// Gives the choice the focus and selects the entry with this text by keys.
bool SelectByKeyboard(wxChoice *choice, const wxString &text);
// Picks an entry as a user with a mouse and keys does: a click opens the
// list, Escape closes it, Home and Down walk to the entry.
bool SelectByClickAndKeys(wxChoice *choice, int index);
// Right-clicks at a point of the screen. When a menu opens, its items are
// noted and the keys are pressed in it; returns once the click was handled
// (and the menu closed): the items, none when no menu opened.
std::vector<wxString> RightClickMenu(wxPoint where, const std::vector<int> &keys);

// A window test: the box and file-dialog seams answered by `boxes` and
// `files`, the window in `window` destroyed afterwards, the clock and the log
// put back.
class CWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Shows the window under test with this title, its top-left corner at
    // `where`, and counts the scans its timer starts from now on.
    void ShowWindow(wxFrame *frame, const wxString &title, wxPoint where);
    // Waits until the window's timer has started `count` scans: a scan runs
    // whole within the handling of its event, so the last one is over.
    bool AwaitAutoScans(int count);
    // Destroys the window under test and waits until it is gone.
    bool CloseWindow();

    CScriptedBoxes boxes;
    CScriptedFileDialog files;
    wxWeakRef<wxFrame> window;
    int autoScans = 0;
};

} // namespace testsupport
