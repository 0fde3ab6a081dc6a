// A small borderless window with a one-line message, and a guard that shows
// it with the busy cursor while the caller blocks the user-interface thread.
#pragma once

#include <wx/frame.h>

class wxPanel;
class wxStaticText;

class MiscInfoFrame : public wxFrame {
public:
    MiscInfoFrame(wxWindow *parent, const wxString &message);

    // Sets the text and fits the window around it: at least 400 x 80, else
    // 60 pixels wider and 40 higher than the text; centred.
    void UpdateMessage(const wxString &message);

    static wxSize ClientSizeForText(const wxSize &textSize);

    // Shows the window and returns once the display shows its text, so that
    // a caller may block the user-interface thread right after.
    void ShowNow();
    // Shows the window; the display draws it while the caller's events run.
    void ShowWhileEventsRun();
    // Returns once the window has been drawn at least once since it was shown.
    void AwaitFirstPaint();

    wxPanel *m_pPanel = nullptr;
    wxStaticText *m_pText = nullptr;

private:
    void WaitForPaint();
    void RunUiEventsUntilPainted();

    bool m_bPainted = false;
};

class MiscBusyFrame : public wxObject {
public:
    // Returns once the window is on the screen, unless `untilPainted` is
    // false: then the caller lets events run (the display draws it
    // meanwhile) and calls AwaitShown before anything that blocks.
    MiscBusyFrame(const wxString &message, wxWindow *parent, bool untilPainted = true);
    ~MiscBusyFrame() override;
    MiscBusyFrame(const MiscBusyFrame &) = delete;
    // Returns once the window is on the screen (at once when it is already).
    void AwaitShown();
    MiscBusyFrame &operator=(const MiscBusyFrame &) = delete;

    MiscInfoFrame *m_pInfoFrame = nullptr;
    // Stands for the busy cursor this guard switched on; busy cursors nest.
    struct BusyCursorToken {};
    BusyCursorToken *m_pBusyCursor = nullptr;
};
