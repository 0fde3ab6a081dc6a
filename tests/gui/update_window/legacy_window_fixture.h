// Legacy sensors in the real window, updated through the legacy driver's own
// update engine, with logging on: the sensors of the lab and the moves of a
// user that the legacy window tests share.
#pragma once

#include "update_window_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <set>

inline constexpr const char *kZ17 = "USB::0x3E71::0x00A1::710101";
inline constexpr const char *kXla2 = "USB::0x3E71::0x00A2::XLA2-710102";
inline constexpr const char *kOpenFails = "USB::0x3E71::0x00A1::710103";
inline constexpr const char *kNoSession = "USB::0x3E71::0x00A1::710104";
inline constexpr const char *kRejects = "USB::0x3E71::0x00A1::710105";

// These sensors' engines are quick: each state stays until the tool has
// asked for it, and no longer. The tool meets every state of a run, one tick
// each, however late its ticks come; no test here is about a slow engine
// (the driver's own tests keep the lab's slow default).
inline json LegacySensor(const std::string &name, const std::string &resource, const std::string &type, json knobs = {})
{
    json sensor = {{"name", name}, {"kind", "legacy"}, {"resource", resource}, {"type", type}, {"model", type},
        {"serial", name}, {"firmware", "1.0.0"}, {"update_time_ms", 300}, {"least_state_ms", 0},
        {"hold_states_until_read", true}};
    if (knobs.is_object())
        sensor.update(knobs);
    return sensor;
}

class LegacyWindowTest : public UpdateWindowTest {
protected:
    LegacyWindowTest()
    {
        logging = true;
        // An engine that says 100 % while it cleans up, or goes idle right
        // after the tool has asked for its state (before it asks for the
        // progress), must not show 100 on the gauge before the tool's own 99.
        legacySensors = {LegacySensor("z17", kZ17, "XLA-Z17", {{"odd_states", true}}),
            LegacySensor("xla2", kXla2, "XLA2"),
            LegacySensor("openfails", kOpenFails, "XLA-Z17", {{"update_open_fails", true}}),
            LegacySensor("nosession", kNoSession, "XLA-Z17", {{"update_no_session", true}}),
            LegacySensor("rejects", kRejects, "XLA-Z17", {{"reject_firmware", true}})};
    }
    std::string LegacyFirmware()
    {
        return e2e::MakeLegacyFirmware(dir / "XLAZ17_1.1.0.xla", "XLA-Z17,XLA2", "1.1.0");
    }
    // Lock and commit events of the legacy driver's list, in order.
    std::vector<std::string> ListActions() const
    {
        std::vector<std::string> actions;
        for (const auto &event : lab.Events())
            if (event.value("event", "") == "legacy_list")
                actions.push_back(event.value("action", "") + " " + std::to_string(event.value("depth", -1)));
        return actions;
    }
    // Updates the selected sensor with `file`; the list actions between the
    // start and the end of the update, not those of the rescan after it.
    std::vector<std::string> UpdateWith(const char *resource, const std::string &file)
    {
        SelectDevice(resource);
        TypeFirmware(file);
        const size_t before = ListActions().size();
        dlg->statusLine.shown.clear();
        PressUpdate();
        WaitForUpdateEnd();
        endStatus = dlg->GetStatusBar()->GetStatusText(0).ToStdString();
        const std::vector<std::string> all = ListActions();
        WaitForRescan();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }
    // The window rescans 1.5 s after an update has run, unless the update
    // never started (its timer is then not armed).
    void WaitForRescan()
    {
        if (!dlg->ScanTimer().IsRunning() && autoScans == scansAtPress)
            return;
        EXPECT_TRUE(AwaitRescanAfterUpdate()) << "rescanned after the update";
    }
    std::string Log() const
    {
        const std::string path(CWylLogger::LogFilePath().utf8_str());
        CWylLogger::Close();
        return ReadFile(path);
    }

    std::string endStatus; // the status line as the last update ended
};

