/*
 * Decides whether a status text is an error text. For an error text it blinks the line by
 * switching between the alert background and the remembered one, with clock sleeps in between.
 */
#include "ui/statusblink.h"

#include "base/clock.h"

bool IsErrorStatusText(const wxString &text)
{
    return text.Upper().Contains("ERROR");
}

void ShowStatusWithBlink(IStatusLine &line, const wxString &text, IClock &clock)
{
    line.ShowStatusText(text);
    if (!IsErrorStatusText(text))
        return;

    line.RememberBackground();
    for (int blink = 0; blink < kStatusBlinkCount; ++blink) {
        // The first round skips this wait so that the red appears at once.
        if (blink > 0)
            clock.SleepMillis(kStatusBlinkMillis);
        line.SetAlertBackground();
        line.ShowStatusText(text);
        clock.SleepMillis(kStatusBlinkMillis);
        line.RestoreBackground();
        line.ShowStatusText(text);
    }
}
