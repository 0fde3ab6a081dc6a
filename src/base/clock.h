// The controller's one clock. Every deadline and every sleep the tool makes
// goes through it, so tests can drive the timing rules with a fake clock
// instead of waiting for real time.
#pragma once

#include <wx/longlong.h>

class IClock {
public:
    virtual ~IClock() = default;
    // Local time in milliseconds, as the toolkit's wxGetLocalTimeMillis.
    virtual wxLongLong NowMillis() = 0;
    // A plain sleep of the calling thread; no events are processed meanwhile.
    virtual void SleepMillis(unsigned long ms) = 0;
};

// The clock in use: the real one unless a test installed its own.
IClock &Clock();
// Installs a clock; null brings the real one back. The caller keeps ownership.
void SetClock(IClock *clock);
