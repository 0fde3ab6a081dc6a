// The main window's progress bar: a flat, self-drawn control that fills a
// bordered rectangle from the left in proportion to its value.
#pragma once

#include "ui/progressgauge.h"

#include <wx/control.h>

class wxDC;

class CGauge : public wxControl, public IProgressGauge {
public:
    CGauge();
    CGauge(wxWindow *parent, wxWindowID id, int minValue, int maxValue, const wxPoint &pos = wxDefaultPosition,
        const wxSize &size = wxDefaultSize, long style = 0, const wxValidator &validator = wxDefaultValidator,
        const wxString &name = "CGauge");

    bool Create(wxWindow *parent, wxWindowID id, int minValue, int maxValue, const wxPoint &pos = wxDefaultPosition,
        const wxSize &size = wxDefaultSize, long style = 0, const wxValidator &validator = wxDefaultValidator,
        const wxString &name = "CGauge");

    // Clamped to the range, then repainted.
    void SetValue(int value) override;
    int GetValue() const override { return m_nValue; }
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }

    // The colours are only stored: they show at the next repaint.
    bool SetBackgroundColour(const wxColour &colour) override;
    bool SetForegroundColour(const wxColour &colour) override;
    bool SetBorderColour(const wxColour &colour);
    wxColour GetForegroundColour() const { return m_colBar; }
    wxColour GetBackgroundColour() const { return m_colFill; }
    wxColour GetBorderColour() const { return m_colBorder; }

    // Draws the gauge into any device context at the given client geometry;
    // the paint handler calls it with the window's own client area.
    void Render(wxDC &dc, const wxPoint &origin, const wxSize &size) const;
    // The bar's width for a client area starting at originX, w pixels wide.
    static int BarWidth(int originX, int width, double fraction);
    double Fraction() const;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent &event);

    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    wxColour m_colBar;
    wxColour m_colFill;
    wxColour m_colBorder;

    wxDECLARE_DYNAMIC_CLASS(CGauge);
    wxDECLARE_EVENT_TABLE();
};
