// The status line's rule for error texts, apart from any window: a text that
// contains "ERROR" in any case makes the bar blink red four times.
#pragma once

#include <wx/string.h>

class IClock;

// What the blink needs of a status bar; the window supplies the real one.
class IStatusLine {
public:
    virtual ~IStatusLine() = default;
    virtual void ShowStatusText(const wxString &text) = 0;
    // Keeps the current background so that RestoreBackground can put it back.
    virtual void RememberBackground() = 0;
    virtual void SetAlertBackground() = 0;
    virtual void RestoreBackground() = 0;
};

constexpr int kStatusBlinkCount = 4;
constexpr unsigned long kStatusBlinkMillis = 200;

bool IsErrorStatusText(const wxString &text);

// Shows the text; an error text then blinks with plain sleeps in between
// (seven of 200 ms), so the user's eye is drawn even though no events run.
void ShowStatusWithBlink(IStatusLine &line, const wxString &text, IClock &clock);
