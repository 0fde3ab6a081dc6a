// How long identification waits for the answer to "*IDN?", and how often it
// looks. A device that does not answer is given about 3 s; one that answers at
// once is seen within a few milliseconds, whatever the transport, because the
// wait polls often and lets pending events (socket input among them) run
// between polls.
#pragma once

#include "app/clock.h"

#include <functional>

constexpr long kIdentifyAnswerWaitMillis = 3000;
constexpr unsigned long kIdentifyPollMillis = 5;

// Polls `received` until it reports an answer or the wait is over; between
// polls `letEventsRun` runs and the clock sleeps one poll interval. The last
// poll comes at or after the end of the wait, so an answer that arrives just
// in time is taken. True when an answer came.
bool WaitForIdentityAnswer(const std::function<bool()> &received, const std::function<void()> &letEventsRun,
    IClock &clock);
