/*
 * Holds the process clock as a pointer that starts at the real clock; SetClock swaps it and Clock
 * dereferences it.
 */
#include "base/clock.h"

#include <wx/time.h>
#include <wx/utils.h>

namespace {

class CRealClock : public IClock {
public:
    wxLongLong NowMillis() override { return wxGetLocalTimeMillis(); }
    void SleepMillis(unsigned long ms) override { wxMilliSleep(ms); }
};

CRealClock g_realClock;
IClock *g_pClock = &g_realClock;

} // namespace

IClock &Clock()
{
    return *g_pClock;
}

void SetClock(IClock *clock)
{
    // Null restores the real clock, so g_pClock is never null.
    g_pClock = clock ? clock : &g_realClock;
}
