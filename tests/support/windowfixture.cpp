/*
 * Drives the window under test with real input from wxUIActionSimulator, and after each move pumps
 * events until something seen in the program shows the move was taken. CEventWatch registers a
 * process-wide event filter while it lives, so that a lambda can set flags (taken, handled,
 * opened) when the awaited event passes for the target or its children; the wait then reads those
 * flags. The moves build on each other: TypeInto clicks and then calls TypeIntoFocus, and
 * SelectByClickAndKeys starts with ClickOn. CWindowFixture installs the scripted dialog seams in
 * SetUp, and in TearDown destroys the window before clearing the seams, the clock and the log.
 */
#include "windowfixture.h"

#include "base/clock.h"
#include "base/dialogs.h"
#include "base/ids.h"
#include "base/logger.h"
#include "xwindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/textentry.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace testsupport {

CEventWatch::CEventWatch(std::function<void(wxEvent &)> onEvent) : m_onEvent(std::move(onEvent))
{
    // Filters are process-wide: every event any handler processes goes through FilterEvent until
    // the destructor removes this watch.
    wxEvtHandler::AddFilter(this);
}

CEventWatch::~CEventWatch()
{
    wxEvtHandler::RemoveFilter(this);
}

int CEventWatch::FilterEvent(wxEvent &event)
{
    m_onEvent(event);
    // Event_Skip lets normal processing go on, so watching never changes what the program does
    // with the event.
    return Event_Skip;
}

namespace {

bool IsWithin(wxObject *object, wxWindow *target)
{
    // Walks from the event's object up the parent chain; a null object or one that is not a window
    // yields false.
    for (auto *window = dynamic_cast<wxWindow *>(object); window; window = window->GetParent())
        if (window == target)
            return true;
    return false;
}

wxTextEntry *TextEntryOf(wxWindow *target)
{
    return dynamic_cast<wxTextEntry *>(target);
}

} // namespace

wxPoint CentreOf(wxWindow *target)
{
    const wxRect rect = target->GetScreenRect();
    // Example: a rectangle at (100, 50) of size 200x80 gives (200, 90).
    return rect.GetPosition() + rect.GetSize() / 2;
}

bool MovePointerTo(wxPoint where)
{
    wxUIActionSimulator().MouseMove(where);
    // Waiting for the reported position keeps the click that follows from landing where the
    // pointer was before.
    return PumpEventsUntil([&] { return wxGetMousePosition() == where; });
}

bool ClickOn(wxWindow *target)
{
    return ClickOn(target, CentreOf(target));
}

bool ClickOn(wxWindow *target, wxPoint where)
{
    if (!MovePointerTo(where))
        return false;
    const bool isButton = dynamic_cast<wxButton *>(target) != nullptr;
    const bool isCheckBox = dynamic_cast<wxCheckBox *>(target) != nullptr;
    // A control that is a choice and also takes text is not treated as a choice, so its click is
    // awaited by the left button's release.
    const bool isChoice = dynamic_cast<wxChoice *>(target) != nullptr && TextEntryOf(target) == nullptr;
    bool taken = false;
    // The watch exists before the click is sent, so the awaited event cannot pass unseen.
    CEventWatch watch([&](wxEvent &event) {
        const wxEventType type = event.GetEventType();
        if (!IsWithin(event.GetEventObject(), target))
            return;
        // A button waits for its own command event, a check box for its own, anything else for the
        // left button's release in the target or one of its children.
        if (isButton ? type == wxEVT_BUTTON : isCheckBox ? type == wxEVT_CHECKBOX : type == wxEVT_LEFT_UP)
            taken = true;
    });
    wxUIActionSimulator().MouseClick();
    // A choice opens its list on the press; the list then holds the pointer
    // and the release never reaches the choice itself.
    return PumpEventsUntil([&] { return taken || (isChoice && PopupShown()); });
}

bool FocusOn(wxWindow *target)
{
    target->SetFocus();
    // Focus on a child of the target counts too.
    return PumpEventsUntil([&] { return IsWithin(wxWindow::FindFocus(), target); });
}

bool TypeIntoFocus(wxWindow *target, const wxString &text, bool pressEnter)
{
    wxTextEntry *entry = TextEntryOf(target);
    if (!entry)
        return false;
    wxUIActionSimulator sim;
    // Only a box that holds text is cleared; the wait makes sure it is empty before new text could
    // mix with the old.
    if (!entry->GetValue().empty()) {
        sim.Char('a', wxMOD_CONTROL);
        sim.Char(WXK_DELETE);
        if (!PumpEventsUntil([&] { return entry->GetValue().empty(); }))
            return false;
    }
    if (!text.empty()) {
        // The wait compares the whole value, so it runs into its limit, and the call returns
        // false, when the box changes or cuts the typed text.
        sim.Text(text.utf8_str());
        if (!PumpEventsUntil([&] { return entry->GetValue() == text; }))
            return false;
    }
    if (!pressEnter)
        return true;
    // Enter is handled once the box's own event for it has run, or, in a box
    // that takes no Enter, once the key is up again.
    bool handled = false;
    CEventWatch watch([&](wxEvent &event) {
        if (!IsWithin(event.GetEventObject(), target))
            return;
        if (event.GetEventType() == wxEVT_TEXT_ENTER)
            handled = true;
        else if (event.GetEventType() == wxEVT_KEY_UP &&
                 static_cast<wxKeyEvent &>(event).GetKeyCode() == WXK_RETURN)
            handled = true;
    });
    // The watch is set up before the key is sent.
    sim.Char(WXK_RETURN);
    return PumpEventsUntil([&] { return handled; });
}

bool TypeInto(wxWindow *target, const wxString &text, bool pressEnter, const wxPoint *where)
{
    // The click puts the focus into the box, at its centre when no point is given.
    if (!ClickOn(target, where ? *where : CentreOf(target)))
        return false;
    return TypeIntoFocus(target, text, pressEnter);
}

bool SelectByKeyboard(wxChoice *choice, const wxString &text)
{
    if (!FocusOn(choice))
        return false;
    wxUIActionSimulator().Select(text);
    // Success is judged by the choice's selected string, not by what the simulator returns.
    return PumpEventsUntil([&] { return choice->GetStringSelection() == text; });
}

bool SelectByClickAndKeys(wxChoice *choice, int index)
{
    if (!ClickOn(choice))
        return false;
    wxUIActionSimulator sim;
    // Escape closes the list the click opened, and the wait makes sure it is gone before Home and
    // Down go to the choice.
    sim.Char(WXK_ESCAPE);
    if (!PumpEventsUntil([] { return !PopupShown(); }))
        return false;
    sim.Char(WXK_HOME);
    // Example: index 2 sends Home and then Down twice, from the first entry to the third.
    for (int i = 0; i < index; ++i)
        sim.Char(WXK_DOWN);
    return PumpEventsUntil([&] { return choice->GetSelection() == index; });
}

std::vector<wxString> RightClickMenu(wxPoint where, const std::vector<int> &keys)
{
    std::vector<wxString> labels;
    bool rightDown = false, opened = false, closed = false;
    // The keys go to the menu from the main loop's next turn: by then the
    // menu holds the keyboard.
    wxTimer chooser;
    // StartOnce(1) in the MENU_OPEN branch runs this handler once, a millisecond after the menu
    // opened.
    chooser.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        wxUIActionSimulator sim;
        for (int key : keys)
            sim.Char(key);
    });
    CEventWatch watch([&](wxEvent &event) {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_RIGHT_DOWN) {
            rightDown = true;
        } else if (type == wxEVT_MENU_OPEN && !opened) {
            opened = true;
            if (wxMenu *menu = static_cast<wxMenuEvent &>(event).GetMenu())
                for (wxMenuItem *item : menu->GetMenuItems())
                    labels.push_back(item->GetItemLabel());
            chooser.StartOnce(1);
        } else if (type == wxEVT_MENU_CLOSE) {
            closed = true;
        }
    });
    if (!MovePointerTo(where)) {
        ADD_FAILURE() << "the pointer did not reach " << where.x << "," << where.y;
        return labels;
    }
    wxUIActionSimulator().MouseClick(wxMOUSE_BTN_RIGHT);
    // The menu runs inside the handling of the press: once the press is
    // handled, so is the menu.
    if (!PumpEventsUntil([&] { return rightDown && (!opened || closed); }))
        ADD_FAILURE() << "the right click was not handled" << (opened ? " (its menu stayed open)" : "");
    // Lets the handlers that the chosen menu command queued run before the labels are returned.
    PumpPendingEvents();
    return labels;
}

void CWindowFixture::SetUp()
{
    // Message boxes and file dialogs the window asks for are answered by the scripted objects and
    // are not shown.
    SetMessageBoxSeam(&boxes);
    SetFileDialogSeam(&files);
}

void CWindowFixture::TearDown()
{
    // The window is destroyed while the seams are still set, so a box asked for during its close
    // is still answered by the script.
    CloseWindow();
    SetMessageBoxSeam(nullptr);
    SetFileDialogSeam(nullptr);
    SetClock(nullptr);
    CWylLogger::Close();
}

void CWindowFixture::ShowWindow(wxFrame *frame, const wxString &title, wxPoint where)
{
    window = frame;
    autoScans = 0;
    // Bound on the frame, so ID_AUTOSCAN button events from its children reach this counter as
    // they travel up; Skip lets the other handlers run the scan as well.
    frame->Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent &event) {
            ++autoScans;
            event.Skip();
        },
        ID_AUTOSCAN);
    frame->SetTitle(title);
    frame->Move(where);
    frame->Show();
    frame->Raise();
    // A non-fatal expectation: the test is marked failed but goes on when the frame ends up
    // elsewhere.
    EXPECT_TRUE(PumpEventsUntil([&] { return frame->GetScreenPosition() == where; }))
        << "the window did not reach " << where.x << "," << where.y;
}

bool CWindowFixture::AwaitAutoScans(int count)
{
    return PumpEventsUntil([&] { return autoScans >= count; });
}

bool CWindowFixture::CloseWindow()
{
    // Destroy only schedules the deletion; window is a weak reference that becomes null once the
    // frame is really deleted, and the wait ends at once when there was no window.
    if (window)
        window->Destroy();
    return PumpEventsUntil([&] { return !window; });
}

} // namespace testsupport
