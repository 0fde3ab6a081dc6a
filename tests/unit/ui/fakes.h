// Test doubles for the status line and the clock.
#pragma once

#include "base/clock.h"
#include "ui/statusblink.h"

#include <string>
#include <vector>

// Counts sleeps instead of sleeping; time moves on by what was slept.
class FakeClock : public IClock {
public:
    wxLongLong NowMillis() override { return m_now; }
    void SleepMillis(unsigned long ms) override
    {
        sleeps.push_back(ms);
        m_now += static_cast<long>(ms);
    }
    std::vector<unsigned long> sleeps;

private:
    wxLongLong m_now = 1000000;
};

// Records every call as one short line, so a test can compare whole sequences.
class RecordingStatusLine : public IStatusLine {
public:
    void ShowStatusText(const wxString &text) override { calls.push_back("text:" + text.ToStdString()); }
    void RememberBackground() override { calls.push_back("remember"); }
    void SetAlertBackground() override { calls.push_back("red"); }
    void RestoreBackground() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};
