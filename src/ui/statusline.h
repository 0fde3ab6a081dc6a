// The main window's status bar, and its field 0 as the status line that
// SETSTATUS blinks.
#pragma once

#include "ui/statusblink.h"

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

// The toolkit's bar repaints a field and waits for the display on every new
// text, so that a text shows even while the caller blocks. A run of texts
// that follow one another quickly (a scan's "Found" texts) need not each
// reach the screen: while repaints are held, a new text only marks its field
// for the next paint, and ShowHeldText puts the latest on the screen at once.
class CStatusBar : public wxStatusBar {
public:
    CStatusBar(wxWindow *parent, long style) : wxStatusBar(parent, wxID_ANY, style, wxStatusLineNameStr) {}

    // While held, a new text is painted with the window's next paint, or
    // by ShowHeldText.
    void HoldRepaints(bool hold) { m_bHolding = hold; }
    // The latest text is on the screen when this returns.
    void ShowHeldText();

protected:
    void DoUpdateStatusText(int field) override;

private:
    bool m_bHolding = false;
    bool m_bHeld = false;
};

class CStatusBarLine : public IStatusLine {
public:
    explicit CStatusBarLine(wxStatusBar *bar) : m_pBar(bar) {}

    void ShowStatusText(const wxString &text) override;
    void RememberBackground() override;
    void SetAlertBackground() override;
    void RestoreBackground() override;

private:
    wxStatusBar *m_pBar;
    wxColour m_colRemembered;
};
