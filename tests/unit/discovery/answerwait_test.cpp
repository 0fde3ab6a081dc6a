// The wait for the answer to "*IDN?", on a fake clock: an answer that is
// there is taken at once, a late one within a poll, a silent device is given
// up after about 3 s, and events run between all polls.
#include "discovery/answerwait.h"
#include "fakes.h"

#include <gtest/gtest.h>

namespace {

struct Outcome {
    bool answered;
    long waitedMillis;
    int polls;
    int eventRuns;
};

// A device whose answer is in the buffer `answerAfter` ms after the question (never when negative).
Outcome Wait(long answerAfter)
{
    FakeClock clock;
    const wxLongLong start = clock.NowMillis();
    Outcome outcome{};
    outcome.answered = WaitForIdentityAnswer(
        [&] {
            ++outcome.polls;
            return answerAfter >= 0 && clock.NowMillis() - start >= answerAfter;
        },
        [&] { ++outcome.eventRuns; }, clock);
    outcome.waitedMillis = (clock.NowMillis() - start).ToLong();
    for (unsigned long ms : clock.sleeps)
        EXPECT_EQ(ms, kIdentifyPollMillis);
    return outcome;
}

} // namespace

TEST(IdentityAnswerWait, RespondsWithinAPollAndGivesUpAfterThreeSeconds)
{
    const struct {
        long answerAfter;
        bool answered;
        long waitedAtMost;
    } cases[] = {
        {0, true, 0},
        {1, true, 5},
        {40, true, 40},
        {2999, true, 3000},
        {3000, true, 3000}, // just in time: the last poll comes at the end of the wait
        {3500, false, 3000 + static_cast<long>(kIdentifyPollMillis)},
        {-1, false, 3000 + static_cast<long>(kIdentifyPollMillis)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answerAfter);
        const Outcome outcome = Wait(c.answerAfter);
        EXPECT_EQ(outcome.answered, c.answered);
        EXPECT_LE(outcome.waitedMillis, c.waitedAtMost);
        if (!c.answered) {
            EXPECT_GE(outcome.waitedMillis, kIdentifyAnswerWaitMillis);
        }
        // Events run between every two polls, never after the last.
        EXPECT_EQ(outcome.eventRuns, outcome.polls - 1);
    }
}
