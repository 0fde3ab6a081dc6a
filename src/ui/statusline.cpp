#include "ui/statusline.h"

namespace {
const wxColour kAlertColour(255, 0, 0);
} // namespace

void CStatusBar::ShowHeldText()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    Update();
}

void CStatusBar::DoUpdateStatusText(int field)
{
    if (!m_bHolding) {
        // Paints whatever was held as well.
        wxStatusBar::DoUpdateStatusText(field);
        m_bHeld = false;
        return;
    }
    wxRect rect;
    if (GetFieldRect(field, rect))
        Refresh(true, &rect);
    else
        Refresh();
    m_bHeld = true;
}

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
