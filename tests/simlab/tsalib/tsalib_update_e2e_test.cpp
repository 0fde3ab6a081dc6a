// The legacy driver's update engine followed the way the tool follows it:
// from XlaUpdateOpen to idle with progress that never goes down, the sensor
// leaving the list in its boot mode (seen only at a commit) and coming back
// with the file's version, what the simulator recorded, and each failure.
#include "legacy_fixture.h"

#include <algorithm>

namespace {

using nlohmann::json;

constexpr const char *kZ17 = "USB::0x3E71::0x00A1::100201";
constexpr const char *kOther = "USB::0x3E71::0x00A2::XLA2-100202";
constexpr int kFastUpdateMs = 1500;
constexpr int32_t kIdle = 0, kDownload = 9, kCheckChecksum = 11, kErasing = 13, kProgramming = 14,
                  kReset = 18, kDone = 20, kCleanup = 21, kWaitForBootDevice = 6, kDoneProcess = 15;

json Sensor(json extra = json::object()) {
    // Fast unless a test says otherwise: the driver is polled every 40 ms here.
    extra.emplace("update_time_ms", kFastUpdateMs);
    extra.emplace("least_state_ms", 0);
    return LegacySensor("z17", kZ17, "XLA-Z17", extra);
}

json Xla2() {
    return LegacySensor("xla2", kOther, "XLA2", {{"model", "XLA2"}, {"serial", "100202"}, {"update_time_ms", kFastUpdateMs}, {"least_state_ms", 0}});
}

bool Contains(const std::vector<int32_t> &states, int32_t state) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

void ExpectProgressNeverGoesDown(const EngineRun &run) {
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    for (int64_t p : run.progress)
        EXPECT_TRUE(p >= 0 && p <= 100) << p;
}

// Every state the engine went through, as the simulator recorded it (a
// poller may miss a short one), repeats dropped.
std::vector<int32_t> RecordedStates(const std::vector<nlohmann::json> &stateEvents) {
    std::vector<int32_t> states;
    for (const auto &e : stateEvents)
        if (states.empty() || states.back() != e["state"].get<int32_t>())
            states.push_back(e["state"].get<int32_t>());
    return states;
}

bool Listed(const std::vector<ListEntry> &list, const std::string &resource) {
    return std::any_of(list.begin(), list.end(), [&](const ListEntry &e) { return e.resource == resource; });
}

TEST_F(LegacyDriverTest, UpdateRunsToIdleAndTheListChangesOnlyAtACommit) {
    startLab(json::array({Sensor(), Xla2()}));
    const std::string file = makeXla("XLAZ17_1.1.0.xla", {"--models", "XLA-Z21,XLA-Z17", "--version", "1.1.0"});
    // As the tool does: the list is locked for the whole update.
    ASSERT_EQ(walkList(true).size(), 2u);
    bool sawGoneWhileLocked = false, sawGoneAfterCommit = false;
    const EngineRun run = runEngine(kZ17, file, [&](const EngineRun &now) {
        // From waiting for the boot device to the end of programming the sensor is in boot mode.
        if (now.states.back() < kWaitForBootDevice || now.states.back() > kDoneProcess || sawGoneAfterCommit)
            return;
        // In boot mode: still listed while locked, gone once committed.
        sawGoneWhileLocked = !Listed(readLockedList(), kZ17);
        m_api.commitList();
        const auto afterCommit = walkList(true);
        sawGoneAfterCommit = !Listed(afterCommit, kZ17) && Listed(afterCommit, kOther);
    });
    ASSERT_TRUE(run.reachedIdle) << "last state " << run.states.back();
    EXPECT_FALSE(sawGoneWhileLocked);
    EXPECT_TRUE(sawGoneAfterCommit);
    EXPECT_NE(run.states.front(), kIdle);
    ExpectProgressNeverGoesDown(run);
    EXPECT_NE(run.lastText.find("1.1.0"), std::string::npos) << run.lastText;

    // Back, but the list is still locked: it shows after the commit.
    EXPECT_FALSE(Listed(readLockedList(), kZ17));
    m_api.commitList();
    EXPECT_TRUE(Listed(walkList(), kZ17));
    EXPECT_EQ(identify(kZ17), "Quendel&Vastrom,XLA-Z17,100201,1.1.0");

    const auto opened = events("legacy_update_opened");
    ASSERT_EQ(opened.size(), 1u);
    const std::string bytes = testsupport::ReadFile(file);
    EXPECT_EQ(opened[0]["length"], bytes.size());
    EXPECT_EQ(opened[0]["sha256"], testsupport::Sha256Hex(bytes));
    const std::vector<int32_t> recorded = RecordedStates(events("legacy_update_state"));
    const std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, kDownload, 10, kCheckChecksum, 12, kErasing,
                                           kProgramming, 15, kReset, kDone, kCleanup, kIdle};
    EXPECT_EQ(recorded, expected);
    for (int32_t state : run.states)
        EXPECT_TRUE(Contains(recorded, state)) << state;
    EXPECT_EQ(events("version_installed").size(), 1u);
}

// Engines that run to idle but install nothing, or report odd states.
TEST_F(LegacyDriverTest, EngineFailuresAreReportedInTheInfoTextAndStillEndIdle) {
    struct Case {
        const char *what;
        json knobs;
        std::vector<std::string> fileArgs;
        const char *textHas;
        int32_t lastBusyState; // a state the run must have passed
        const char *versionAfter;
    };
    const std::vector<std::string> good = {"--models", "XLA-Z17", "--version", "1.1.0"};
    const std::vector<Case> cases = {
        {"corrupt data behind a good header", json::object(),
         {"--models", "XLA-Z17", "--version", "1.1.0", "--corrupt"}, "corrupt", kCheckChecksum, "1.0.0"},
        {"sensor rejects every file", {{"reject_firmware", true}}, good, "corrupt", kCheckChecksum, "1.0.0"},
        {"file for other types", json::object(), {"--models", "XLA-Z21", "--version", "1.1.0"}, "does not suit", 3,
         "1.0.0"},
        {"odd states on the way", {{"odd_states", true}}, good, "1.1.0", 22, "1.1.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        startLab(json::array({Sensor(c.knobs)}));
        const EngineRun run = runEngine(kZ17, makeXla("XLAZ17_x.xla", c.fileArgs));
        ASSERT_EQ(run.openStatus, XLA_SUCCESS);
        ASSERT_TRUE(run.reachedIdle);
        EXPECT_NE(run.lastText.find(c.textHas), std::string::npos) << run.lastText;
        const std::vector<int32_t> recorded = RecordedStates(events("legacy_update_state"));
        EXPECT_TRUE(Contains(recorded, c.lastBusyState));
        if (c.lastBusyState == 22) {
            EXPECT_TRUE(Contains(recorded, 19));
        }
        ExpectProgressNeverGoesDown(run);
        EXPECT_EQ(identify(kZ17), std::string("Quendel&Vastrom,XLA-Z17,100201,") + c.versionAfter);
        TearDown();
    }
}

TEST_F(LegacyDriverTest, UpdateOpenRefusals) {
    startLab(json::array({Sensor(), LegacySensor("refuses", kOther, "XLA2", {{"update_open_fails", true}}),
                          LegacySensor("busy", "USB::0x3E71::0x00A3::100203", "XLA-Z17", {{"usable", false}})}));
    const std::string good = makeXla("XLAZ17_1.1.0.xla", {"--models", "XLA-Z17,XLA2", "--version", "1.1.0"});
    const std::string noHeader = makeXla("XLAZ17_no-header.xla", {"--no-header"});
    struct Case {
        const char *resource;
        std::string file;
        int64_t status;
    };
    const std::vector<Case> cases = {
        {kZ17, noHeader, XLA_ERR_FILE},
        {kZ17, m_lab.Dir() + "/missing.xla", XLA_ERR_FILE},
        {kZ17, m_lab.Dir(), XLA_ERR_FILE}, // a folder
        {kOther, good, XLA_ERR_NOT_FOUND},
        {"USB::0x3E71::0x00A3::100203", good, XLA_ERR_NOT_FOUND},
        {"USB::0x3E71::0x00A1::999999", good, XLA_ERR_NOT_FOUND},
    };
    for (const auto &c : cases) {
        int64_t session = 7;
        EXPECT_EQ(m_api.updateOpen(c.resource, c.file.c_str(), &session), c.status) << c.resource << " " << c.file;
        EXPECT_EQ(session, 0);
    }
    EXPECT_TRUE(events("legacy_update_opened").empty());
    EXPECT_EQ(identify(kZ17), "Quendel&Vastrom,XLA-Z17,100201,1.0.0");
}

TEST_F(LegacyDriverTest, UpdateOpenCanSucceedWithoutASession) {
    startLab(json::array({Sensor({{"update_no_session", true}})}));
    int64_t session = 7;
    EXPECT_EQ(m_api.updateOpen(kZ17, makeXla("XLAZ17_1.1.0.xla", {"--models", "XLA-Z17", "--version", "1.1.0"}).c_str(),
                               &session),
              XLA_SUCCESS);
    EXPECT_EQ(session, 0);
    EXPECT_EQ(events("legacy_update_opened").size(), 1u);
    // An unknown session reads as idle, so a caller polling for idle ends.
    int32_t state = 5;
    EXPECT_EQ(m_api.updateState(0, &state), XLA_ERR_BAD_SESSION);
    EXPECT_EQ(state, 0);
    EXPECT_STREQ(m_api.updateInfoText(0), "");
}

TEST_F(LegacyDriverTest, AnEngineWhoseSimulatorStopsReadsIdleWithAnError) {
    startLab(json::array({Sensor({{"update_time_ms", 60000}})}));
    int64_t session = 0;
    ASSERT_EQ(m_api.updateOpen(kZ17, makeXla("XLAZ17_1.1.0.xla", {"--models", "XLA-Z17", "--version", "1.1.0"}).c_str(),
                               &session),
              XLA_SUCCESS);
    int32_t state = -1;
    EXPECT_EQ(m_api.updateState(session, &state), XLA_SUCCESS);
    EXPECT_NE(state, 0);
    m_lab.Stop();
    EXPECT_EQ(m_api.updateState(session, &state), XLA_SUCCESS);
    EXPECT_EQ(state, 0);
    EXPECT_NE(std::string(m_api.updateInfoText(session)).find("Error"), std::string::npos);
    m_api.updateClose(&session);
}

} // namespace
