// Legacy sensors updated from the real window through the legacy driver's own
// update engine, with logging on.
#include "update_window_fixture.h"

#include "discovery/deviceinfo.h"
#include "recordingstatusline.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

constexpr const char *kZ17 = "USB::0x3E71::0x00A1::710101";
constexpr const char *kXla2 = "USB::0x3E71::0x00A2::XLA2-710102";
constexpr const char *kOpenFails = "USB::0x3E71::0x00A1::710103";
constexpr const char *kNoSession = "USB::0x3E71::0x00A1::710104";
constexpr const char *kRejects = "USB::0x3E71::0x00A1::710105";

json LegacySensor(const std::string &name, const std::string &resource, const std::string &type, json knobs = {})
{
    json sensor = {{"name", name}, {"kind", "legacy"}, {"resource", resource}, {"type", type}, {"model", type},
        {"serial", name}, {"firmware", "1.0.0"}, {"update_time_ms", 3000}};
    if (knobs.is_object())
        sensor.update(knobs);
    return sensor;
}

class LegacyWindowTest : public UpdateWindowTest {
protected:
    LegacyWindowTest()
    {
        logging = true;
        // z17's engine holds each state until the tool has asked for it, so
        // however late a poll comes, the tool sees every state.
        legacySensors = {LegacySensor("z17", kZ17, "XLA-Z17", {{"odd_states", true}, {"hold_states_until_read", true}}),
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

} // namespace

TEST_F(LegacyWindowTest, SensorIsUpdatedThroughTheDriversEngineAndComesBack)
{
    SelectDevice(kZ17);
    files.answer = ""; // cancelled
    ClickOn(FindButton("..."));
    ASSERT_EQ(files.filters.size(), 1u);
    EXPECT_NE(wxString(files.filters[0]).Lower().Find("*.xla"), wxNOT_FOUND) << files.filters[0];
    EXPECT_EQ(wxString(files.filters[0]).Lower().Find("*.qvu"), wxNOT_FOUND) << files.filters[0];

    const int scansBefore = autoScans;
    const std::vector<std::string> actions = UpdateWith(kZ17, LegacyFirmware());
    EXPECT_EQ(actions, (std::vector<std::string>{"lock 1", "commit 0"})) << "locked for the whole update";
    // The sensor runs the version the file's name gives: a verified success,
    // told with the engine's last text as the sensor's report.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Firmware Update Status");
    EXPECT_EQ(boxes.shown[0].message,
        "After execution of firmware update the device reports:\n\nFirmware update done: the sensor runs version 1.1.0");
    EXPECT_EQ(boxes.shown[0].style, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
    EXPECT_EQ(endStatus, std::string("Update done: ") + kZ17 + " runs version 1.1.0");

    // The engine's own texts in the status line, its percentage on the gauge, then 99 and 100.
    const std::set<std::string> toolTexts = {"", "Reading firmware file", "Opening communication channel",
        "Closing communication channel", "Initialize peripherals and read status ...",
        std::string("Update done: ") + kZ17 + " runs version 1.1.0"};
    std::set<std::string> engineTexts;
    for (const wxString &text : dlg->statusLine.shown)
        if (!toolTexts.count(text.ToStdString()))
            engineTexts.insert(text.ToStdString());
    EXPECT_GE(engineTexts.size(), 10u);
    EXPECT_TRUE(engineTexts.count("Firmware update done: the sensor runs version 1.1.0"));
    const std::vector<int> gauge = gaugeValues;
    ASSERT_GE(gauge.size(), 4u);
    EXPECT_EQ(gauge.end()[-3], 99);
    EXPECT_EQ(gauge.end()[-2], 100);
    EXPECT_EQ(gauge.back(), 0);
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end() - 1)) << "the engine's progress never goes down";

    const auto installed = lab.EventsOf("z17", "version_installed");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0]["version"], "1.1.0");
    EXPECT_GT(autoScans, scansBefore) << "rescanned after the update";
    ASSERT_TRUE(WaitUntilListed(kZ17)) << "the sensor is back in the list";
    const auto *record = dynamic_cast<CDeviceInfo *>(device->GetClientObject(device->FindString(kZ17)));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->m_strIdentity.EndsWith(",1.1.0")) << record->m_strIdentity << ": identified anew";

    const std::string log = Log();
    const int polls = e2e::CountOf(log, "***LEGACY*** Text = '");
    EXPECT_GE(polls, 2);
    EXPECT_EQ(e2e::CountOf(log, "XlaUpdateGetState [Info]    ***LEGACY*** "), polls);
    EXPECT_EQ(e2e::CountOf(log, "XlaUpdateGetProgress [Info]    ***LEGACY*** "), polls);
    EXPECT_NE(log.find("***LEGACY*** 19 = FWUST_???: Unknow ( 0x13 )"), std::string::npos);
    EXPECT_NE(log.find("***LEGACY*** 22 = FWUST_???: Unknow ( 0x16 )"), std::string::npos);
    // Every state the engine went through is in the log, in the engine's order.
    std::vector<int> engineStates, loggedStates;
    for (const auto &state : lab.EventsOf("z17", "legacy_update_state"))
        if (engineStates.empty() || engineStates.back() != state["state"].get<int>())
            engineStates.push_back(state["state"].get<int>());
    const std::string marker = "XlaUpdateGetState [Info]    ***LEGACY*** ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const int state = std::atoi(log.c_str() + at + marker.size());
        if (loggedStates.empty() || loggedStates.back() != state)
            loggedStates.push_back(state);
    }
    EXPECT_EQ(loggedStates, engineStates);
}

TEST_F(LegacyWindowTest, FailuresKeepTheListLockedUntilTheChannelCloses)
{
    const std::string good = LegacyFirmware();
    const std::string zip = e2e::MakeFirmware(dir / "XLAZ17_1.1.0.qvu", "XLA-Z17", "1.1.0");
    // Its name promises a version its contents do not install.
    const std::string misnamed = e2e::MakeLegacyFirmware(dir / "XLAZ17_1.2.0.xla", "XLA-Z17", "1.1.0");
    const struct {
        const char *name, *resource;
        std::string file;
        int retCode;
        std::vector<std::string> actions;
        const char *status;   // at the end
        const char *onTheWay; // a text the status line showed meanwhile, if any
    } cases[] = {
        {"not a legacy file", kZ17, zip, RET_UPDATE_FAILED, {}, "Error: The selected device needs an *.XLA file", ""},
        {"engine does not open", kOpenFails, good, RET_UPDATE_FAILED, {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710103 could not be opened", ""},
        {"no session", kNoSession, good, RET_NO_CHANNEL, {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710104 could not be opened", ""},
        {"the sensor runs another version than the file's name", kZ17, misnamed, RET_UPDATE_FAILED,
            {"lock 1", "commit 0"}, "Update failed: USB::0x3E71::0x00A1::710101 still runs version 1.1.0, not 1.2.0",
            ""},
        {"file rejected by the sensor", kRejects, good, RET_UPDATE_FAILED, {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710105: the firmware data are corrupt (checksum error); the sensor "
            "keeps its firmware",
            "Error: the firmware data are corrupt (checksum error); the sensor keeps its firmware"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateWith(c.resource, c.file), c.actions) << c.name;
        EXPECT_EQ(endStatus, c.status) << c.name;
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name;
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        std::vector<std::string> shown;
        for (const wxString &text : dlg->statusLine.shown)
            if (shown.empty() || shown.back() != text)
                shown.push_back(text.ToStdString());
        if (*c.onTheWay) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), c.onTheWay), shown.end())
                << c.name << ": " << testing::PrintToString(shown);
        }
    }
    EXPECT_TRUE(lab.EventsOf("rejects", "version_installed").empty());
}

TEST_F(LegacyWindowTest, Xla2SensorKeepsItsGaugeAtTheHalfUntilTheEnd)
{
    UpdateWith(kXla2, LegacyFirmware());
    std::vector<int> during(gaugeValues.begin(), gaugeValues.end() - 3);
    during.erase(std::remove(during.begin(), during.end(), 0), during.end());
    ASSERT_FALSE(during.empty());
    for (int value : during)
        EXPECT_EQ(value, 50);
    EXPECT_EQ(gaugeValues.end()[-3], 99);
    EXPECT_EQ(gaugeValues.end()[-2], 100) << "the sensor runs the new version";
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}
