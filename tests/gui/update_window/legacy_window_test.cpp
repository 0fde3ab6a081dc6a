// Legacy sensors updated from the real window through the legacy driver's own
// update engine, with logging on.
#include "legacy_window_fixture.h"

#include "discovery/deviceinfo.h"

TEST_F(LegacyWindowTest, SensorIsUpdatedThroughTheDriversEngineAndComesBack)
{
    // The Z17 entry is chosen in the device list before anything else, so the file chooser opened
    // next is the one offered for this device.
    SelectDevice(kZ17);
    files.answer = ""; // cancelled
    // The chooser returns the queued empty answer, so no file gets picked; the test only looks at
    // the single filter the window offered.
    ClickOn(FindButton("..."));
    ASSERT_EQ(files.filters.size(), 1u);
    // Both checks compare the lowercased filter, so the offered pattern may use any case; this
    // device is offered .xla files and never .qvu.
    EXPECT_NE(wxString(files.filters[0]).Lower().Find("*.xla"), wxNOT_FOUND) << files.filters[0];
    EXPECT_EQ(wxString(files.filters[0]).Lower().Find("*.qvu"), wxNOT_FOUND) << files.filters[0];

    const int scansBefore = autoScans;
    wxString identityBesideTheReport;
    // onShow runs while the report box is up, so this catches the identification that is displayed
    // next to the report, before any later rescan can change it.
    boxes.onShow = [&] { identityBesideTheReport = dlg->Identification(); };
    const std::vector<std::string> actions = UpdateWith(kZ17, LegacyFirmware());
    // The whole action list is compared, so any unlock/relock pair between the two steps would
    // fail the check.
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
    EXPECT_TRUE(identityBesideTheReport.EndsWith(",1.1.0"))
        << identityBesideTheReport << ": the identity just read, shown with the report";

    // The engine's own texts in the status line, its percentage on the gauge, then 99 and 100.
    const std::set<std::string> toolTexts = {"", "Reading firmware file", "Opening communication channel",
        "Closing communication channel", "Initialize peripherals and read status ...",
        std::string("Update done: ") + kZ17 + " runs version 1.1.0"};
    // The status texts the tool writes itself are removed, and the set drops repeats, so at least
    // ten distinct texts must have come from the engine.
    std::set<std::string> engineTexts;
    for (const wxString &text : dlg->statusLine.shown)
        if (!toolTexts.count(text.ToStdString()))
            engineTexts.insert(text.ToStdString());
    EXPECT_GE(engineTexts.size(), 10u);
    EXPECT_TRUE(engineTexts.count("Firmware update done: the sensor runs version 1.1.0"));
    const std::vector<int> gauge = gaugeValues;
    ASSERT_GE(gauge.size(), 4u);
    // The last three recorded values are 99, 100 and then the reset to 0.
    EXPECT_EQ(gauge.end()[-3], 99);
    EXPECT_EQ(gauge.end()[-2], 100);
    EXPECT_EQ(gauge.back(), 0);
    // The range stops before the last element because the final reset to 0 would break the
    // ascending order.
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end() - 1))
        << "the engine's progress never goes down: " << testing::PrintToString(gauge);

    const auto installed = lab.EventsOf("z17", "version_installed");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0]["version"], "1.1.0");
    EXPECT_GT(autoScans, scansBefore) << "rescanned after the update";
    ASSERT_TRUE(WaitUntilListed(kZ17)) << "the sensor is back in the list";
    // The client object is cast, so it gives null if the list entry carries no CDeviceInfo.
    const auto *record = dynamic_cast<CDeviceInfo *>(device->GetClientObject(device->FindString(kZ17)));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->m_strIdentity.EndsWith(",1.1.0")) << record->m_strIdentity << ": identified anew";

    const std::string log = Log();
    // Each poll writes one Text line, and the next two counts require exactly one state line and
    // one progress line for each poll.
    const int polls = e2e::CountOf(log, "***LEGACY*** Text = '");
    EXPECT_GE(polls, 2);
    EXPECT_EQ(e2e::CountOf(log, "XlaUpdateGetState [Info]    ***LEGACY*** "), polls);
    EXPECT_EQ(e2e::CountOf(log, "XlaUpdateGetProgress [Info]    ***LEGACY*** "), polls);
    EXPECT_NE(log.find("***LEGACY*** 19 = FWUST_???: Unknow ( 0x13 )"), std::string::npos);
    EXPECT_NE(log.find("***LEGACY*** 22 = FWUST_???: Unknow ( 0x16 )"), std::string::npos);
    // Every state the engine went through is in the log, in the engine's order.
    std::vector<int> engineStates, loggedStates;
    // Consecutive repeats are collapsed, so both vectors hold only the transitions, e.g. 19,19,22
    // becomes 19,22.
    for (const auto &state : lab.EventsOf("z17", "legacy_update_state"))
        if (engineStates.empty() || engineStates.back() != state["state"].get<int>())
            engineStates.push_back(state["state"].get<int>());
    const std::string marker = "XlaUpdateGetState [Info]    ***LEGACY*** ";
    // The search resumes at at+1 so the same match is not found twice; atoi stops at the first
    // non-digit, so "19 = FWUST..." yields 19.
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const int state = std::atoi(log.c_str() + at + marker.size());
        if (loggedStates.empty() || loggedStates.back() != state)
            loggedStates.push_back(state);
    }
    EXPECT_EQ(loggedStates, engineStates);
}

TEST_F(LegacyWindowTest, Xla2SensorKeepsItsGaugeAtTheHalfUntilTheEnd)
{
    UpdateWith(kXla2, LegacyFirmware());
    std::vector<int> during(gaugeValues.begin(), gaugeValues.end() - 3);
    // For example, {0,50,99,100,0} minus its last three is {0,50}; dropping the zeros, including
    // the starting value, leaves {50}.
    during.erase(std::remove(during.begin(), during.end(), 0), during.end());
    ASSERT_FALSE(during.empty());
    for (int value : during)
        EXPECT_EQ(value, 50);
    EXPECT_EQ(gaugeValues.end()[-3], 99);
    EXPECT_EQ(gaugeValues.end()[-2], 100) << "the sensor runs the new version";
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}
