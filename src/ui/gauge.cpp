#include "ui/gauge.h"

#include <wx/dcclient.h>
#include <wx/graphics.h>

wxIMPLEMENT_DYNAMIC_CLASS(CGauge, wxControl);

wxBEGIN_EVENT_TABLE(CGauge, wxControl)
    EVT_PAINT(CGauge::OnPaint)
wxEND_EVENT_TABLE()

namespace {
const wxColour kDefaultBarColour(255, 0, 0);
const wxColour kDefaultFillColour(0, 0, 255);
} // namespace

CGauge::CGauge()
    : m_colBar(kDefaultBarColour)
    , m_colFill(kDefaultFillColour)
{
}

CGauge::CGauge(wxWindow *parent, wxWindowID id, int minValue, int maxValue, const wxPoint &pos, const wxSize &size,
    long style, const wxValidator &validator, const wxString &name)
    : CGauge()
{
    Create(parent, id, minValue, maxValue, pos, size, style, validator, name);
}

bool CGauge::Create(wxWindow *parent, wxWindowID id, int minValue, int maxValue, const wxPoint &pos,
    const wxSize &size, long style, const wxValidator &validator, const wxString &name)
{
    m_nMin = minValue;
    m_nMax = maxValue;
    m_nValue = minValue;
    // The gauge draws its own border.
    const long borderless = (style & ~wxBORDER_MASK) | wxBORDER_NONE;
    // Every pixel is painted by OnPaint, so the toolkit need not erase first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return wxControl::Create(parent, id, pos, size, borderless, validator, name);
}

void CGauge::SetValue(int value)
{
    if (value < m_nMin)
        value = m_nMin;
    if (value > m_nMax)
        value = m_nMax;
    m_nValue = value;
    Refresh(true);
}

bool CGauge::SetBackgroundColour(const wxColour &colour)
{
    m_colFill = colour;
    return true;
}

bool CGauge::SetForegroundColour(const wxColour &colour)
{
    m_colBar = colour;
    return true;
}

bool CGauge::SetBorderColour(const wxColour &colour)
{
    m_colBorder = colour;
    return true;
}

wxSize CGauge::DoGetBestSize() const
{
    return wxControl::DoGetBestSize();
}

double CGauge::Fraction() const
{
    if (m_nMax == m_nMin)
        return 0.0;
    return static_cast<double>(m_nValue - m_nMin) / static_cast<double>(m_nMax - m_nMin);
}

int CGauge::BarWidth(int originX, int width, double fraction)
{
    // Truncation toward zero, as a cast does: at the maximum the bar ends one
    // pixel inside the border.
    return static_cast<int>(originX + (width - 1) * fraction - 1) - originX;
}

void CGauge::Render(wxDC &dc, const wxPoint &origin, const wxSize &size) const
{
    // A flat gauge is drawn pixel-exact: smoothed corners would blur its border.
    if (wxGraphicsContext *gc = dc.GetGraphicsContext())
        gc->SetAntialiasMode(wxANTIALIAS_NONE);
    dc.SetBrush(wxBrush(m_colFill, wxBRUSHSTYLE_SOLID));
    // Until a border colour is set there is none to draw.
    if (m_colBorder.IsOk())
        dc.SetPen(wxPen(m_colBorder, 1, wxPENSTYLE_SOLID));
    else
        dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(origin.x, origin.y, size.x, size.y);

    const int barWidth = BarWidth(origin.x, size.x, Fraction());
    dc.SetBrush(wxBrush(m_colBar, wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(origin.x + 1, origin.y + 1, barWidth, size.y - 2);

    dc.SetPen(wxNullPen);
    dc.SetBrush(wxNullBrush);
}

void CGauge::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    Render(dc, GetClientAreaOrigin(), GetClientSize());
}
