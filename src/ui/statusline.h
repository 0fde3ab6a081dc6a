// The status bar's field 0 as the status line that SETSTATUS blinks.
#pragma once

#include "ui/statusblink.h"

#include <wx/colour.h>

class wxStatusBar;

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
