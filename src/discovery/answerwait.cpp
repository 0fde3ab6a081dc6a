/*
 * Fixes the deadline once from the clock, then loops: check for the answer, stop when the deadline
 * is reached, let events run, sleep one interval.
 */
#include "discovery/answerwait.h"

bool WaitForIdentityAnswer(const std::function<bool()> &received, const std::function<void()> &letEventsRun,
    IClock &clock)
{
    const wxLongLong deadline = clock.NowMillis() + kIdentifyAnswerWaitMillis;
    for (;;) {
        if (received())
            return true;
        if (clock.NowMillis() >= deadline)
            return false;
        letEventsRun();
        clock.SleepMillis(kIdentifyPollMillis);
    }
}
