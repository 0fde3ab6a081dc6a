// The tests' one clock. On fake time (the default) nothing ever waits: time
// moves only by the sleeps the code makes and by Advance. On real time the
// clock reads and sleeps as the program's does, for window tests whose timers
// run for real. Either way every sleep is recorded, and `onSleep` may take a
// sleep instead (to look at the screen at that moment, say) by returning true.
#pragma once

#include "base/clock.h"

#include <functional>
#include <vector>
#include <wx/time.h>
#include <wx/utils.h>

namespace testsupport {

class CFakeClock : public IClock {
public:
    enum class Time { Fake, Real };
    explicit CFakeClock(Time time = Time::Fake) : m_time(time), m_now(NextStart()) {}

    wxLongLong NowMillis() override { return m_time == Time::Real ? wxGetLocalTimeMillis() : m_now; }
    void SleepMillis(unsigned long ms) override
    {
        sleeps.push_back(ms);
        if (onSleep && onSleep(ms))
            return;
        if (m_time == Time::Real)
            wxMilliSleep(ms);
        else
            m_now += static_cast<long>(ms);
    }
    // Moves fake time on (backwards too, as a clock set back).
    void Advance(long ms) { m_now += ms; }

    std::vector<unsigned long> sleeps;
    std::function<bool(unsigned long ms)> onSleep;

private:
    // Each clock starts an hour after the one made before it, so what the
    // code remembers from one test's time (a memo, a deadline) has long
    // passed in the next one's.
    static wxLongLong NextStart()
    {
        static wxLongLong next = wxLongLong(1000) * 1000 * 1000;
        next += 3600 * 1000;
        return next;
    }

    Time m_time;
    wxLongLong m_now;
};

} // namespace testsupport
