// The window's status line that also keeps every text shown on it: an error
// text blinks with plain sleeps, during which no test can look at the bar.
#pragma once

#include "ui/statusline.h"

#include <vector>
#include <wx/string.h>

class CRecordingStatusLine : public IStatusLine {
public:
    explicit CRecordingStatusLine(wxStatusBar *bar) : m_bar(bar) {}

    void ShowStatusText(const wxString &text) override
    {
        shown.push_back(text);
        m_bar.ShowStatusText(text);
    }
    void RememberBackground() override { m_bar.RememberBackground(); }
    void SetAlertBackground() override { m_bar.SetAlertBackground(); }
    void RestoreBackground() override { m_bar.RestoreBackground(); }

    std::vector<wxString> shown; // every text, in the order shown

private:
    CStatusBarLine m_bar;
};
