// Test doubles for the status line and the clock.
#pragma once

#include "fakeclock.h"
#include "ui/statusblink.h"

#include <string>
#include <vector>

// The tests' one clock: sleeps are counted, and time moves on by what was slept.
using testsupport::CFakeClock;

// Records every call as one short line, so a test can compare whole sequences.
class RecordingStatusLine : public IStatusLine {
public:
    void ShowStatusText(const wxString &text) override { calls.push_back("text:" + text.ToStdString()); }
    void RememberBackground() override { calls.push_back("remember"); }
    void SetAlertBackground() override { calls.push_back("red"); }
    void RestoreBackground() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};
