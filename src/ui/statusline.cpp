#include "ui/statusline.h"

#include <wx/statusbr.h>

namespace {
const wxColour kAlertColour(255, 0, 0);
} // namespace

void CStatusBarLine::ShowStatusText(const wxString &text)
{
    m_pBar->SetStatusText(text, 0);
}

void CStatusBarLine::RememberBackground()
{
    m_colRemembered = m_pBar->GetBackgroundColour();
}

// The bar is repainted at once: the blink sleeps without processing events,
// so a deferred repaint would never be seen.
void CStatusBarLine::SetAlertBackground()
{
    m_pBar->SetBackgroundColour(kAlertColour);
    m_pBar->Refresh();
    m_pBar->Update();
}

void CStatusBarLine::RestoreBackground()
{
    m_pBar->SetBackgroundColour(m_colRemembered);
    m_pBar->Refresh();
    m_pBar->Update();
}
