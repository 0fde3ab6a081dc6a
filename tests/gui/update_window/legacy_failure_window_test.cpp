// Legacy sensor updates that fail, each row in a window and lab of its own,
// driven from the real window through the legacy driver's update engine.
#include "legacy_window_fixture.h"

namespace {

enum class LegacyFile { Zip, Good, Misnamed };

// An update that fails, each in a window and lab of its own: the list stays
// locked from the opening of the channel to its close, and the status line
// tells what failed.
struct LegacyFailure {
    const char *name;
    const char *sensor, *resource;
    LegacyFile file;
    int retCode;
    std::vector<std::string> actions;
    const char *status;   // at the end
    const char *onTheWay; // a text the status line showed meanwhile, if any
    bool installed;       // the sensor took a version all the same
};

const std::vector<LegacyFailure> &LegacyFailures()
{
    static const std::vector<LegacyFailure> rows = {
        {"not_a_legacy_file", "z17", kZ17, LegacyFile::Zip, RET_UPDATE_FAILED, {},
            "Error: The selected device needs an *.XLA file", "", false},
        {"engine_does_not_open", "openfails", kOpenFails, LegacyFile::Good, RET_UPDATE_FAILED, {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710103 could not be opened", "", false},
        {"no_session", "nosession", kNoSession, LegacyFile::Good, RET_NO_CHANNEL, {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710104 could not be opened", "", false},
        // The file's name promises a version its contents do not install.
        {"sensor_runs_another_version_than_the_files_name", "z17", kZ17, LegacyFile::Misnamed, RET_UPDATE_FAILED,
            {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710101 still runs version 1.1.0, not 1.2.0", "", true},
        {"file_rejected_by_the_sensor", "rejects", kRejects, LegacyFile::Good, RET_UPDATE_FAILED,
            {"lock 1", "commit 0"},
            "Update failed: USB::0x3E71::0x00A1::710105: the firmware data are corrupt (checksum error); the sensor "
            "keeps its firmware",
            "Error: the firmware data are corrupt (checksum error); the sensor keeps its firmware", false},
    };
    return rows;
}

class LegacyFailureTest : public LegacyWindowTest, public testing::WithParamInterface<size_t> {
protected:
    // No row looks at the gauge: z17's engine moves on as soon as it was asked.
    LegacyFailureTest() { legacySensors[0]["least_state_ms"] = 0; }
};

} // namespace

TEST_P(LegacyFailureTest, KeepsTheListLockedUntilTheChannelCloses)
{
    const LegacyFailure &c = LegacyFailures()[GetParam()];
    std::string file;
    switch (c.file) {
    case LegacyFile::Zip: file = e2e::MakeFirmware(dir / "XLAZ17_1.1.0.qvu", "XLA-Z17", "1.1.0"); break;
    case LegacyFile::Good: file = LegacyFirmware(); break;
    case LegacyFile::Misnamed: file = e2e::MakeLegacyFirmware(dir / "XLAZ17_1.2.0.xla", "XLA-Z17", "1.1.0"); break;
    }
    EXPECT_EQ(UpdateWith(c.resource, file), c.actions);
    EXPECT_EQ(endStatus, c.status);
    EXPECT_EQ(GetProcessRetCode(), c.retCode);
    EXPECT_TRUE(boxes.shown.empty());
    std::vector<std::string> shown;
    for (const wxString &text : dlg->statusLine.shown)
        if (shown.empty() || shown.back() != text)
            shown.push_back(text.ToStdString());
    if (*c.onTheWay) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), c.onTheWay), shown.end()) << testing::PrintToString(shown);
    }
    EXPECT_EQ(lab.EventsOf(c.sensor, "version_installed").size(), c.installed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, LegacyFailureTest, testing::Range<size_t>(0, LegacyFailures().size()),
    [](const testing::TestParamInfo<size_t> &info) { return std::string(LegacyFailures()[info.param].name); });
