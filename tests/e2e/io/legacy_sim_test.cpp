// The legacy sensor channel against a real qvsim through the lab's legacy
// driver, found and opened as the program does at start-up. Legacy sensors
// need no address: this test has its own bus directory.
#include "app/appcore.h"
#include "base/logger.h"
#include "lab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/dynlib.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// One legacy sensor, set to send the listed results ahead of its answer. The test still expects
// the identity as the first line of the buffer.
const char *const kLabJson = R"({"devices":[
  {"name":"z17","kind":"legacy","resource":"USB::0x3E71::0x00A1::610105","type":"XLA-Z17","model":"XLA-Z17",
   "serial":"610105","firmware":"1.0.0",
   "results_before_answer":["long","float","binary","float_array","bitfield","status_bits","average",
                            "min_max","counter"]}
]})";
const char *const kSensor = "USB::0x3E71::0x00A1::610105";

class SimulatorLegacyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lab.UseFromThisProcess();
        std::string error;
        ASSERT_TRUE(lab.Start(nlohmann::json::parse(kLabJson), error)) << error;
    }
    void TearDown() override
    {
        lab.Stop();
        CWylLogger::Close();
    }

    ScratchDir dir;
    Lab lab{dir};
    wxEvtHandler owner;
};

} // namespace

TEST_F(SimulatorLegacyTest, IdentityOverBothLegacyKindsAndNoErrorQueue)
{
    CAppCore app(&owner, false, false, "", "", "");
    // The legacy driver has to be found and opened before any legacy channel can open. If it is
    // not, the test stops here.
    app.Libraries().CheckXlaControl();
    ASSERT_TRUE(app.Libraries().IsLegacyDriverOpen());
    CChannel &core = app.UpdateChannel();
    // Both legacy kinds open the same sensor by the same resource.
    for (const tag_eConnection kind : {CONN_LEGACYOLD, CONN_LEGACYNEW}) {
        ASSERT_TRUE(core.OpenCommunication(kind, kSensor)) << kind;
        core.RxBuffer().clear();
        ASSERT_TRUE(core.SendCommand(kind, "*IDN?\n"));
        EXPECT_TRUE(core.WaitRxCompleteLineWithTimeout(kind, 3000)) << kind;
        // Only the first line of the buffer is compared.
        EXPECT_EQ(core.RxBuffer().BeforeFirst('\n'), "Quendel&Vastrom,XLA-Z17,610105,1.0.0") << kind;

        // The code and text start non-empty, which proves GetSystemError resets them even when it
        // returns false. Legacy kinds have no error queue.
        int64_t code = 5;
        wxString text = "x";
        EXPECT_FALSE(core.GetSystemError(kind, code, text));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(core.CloseCommunication(kind));
        EXPECT_FALSE(core.IsOpen(kind));
    }
    // This serial is not among the lab's sensors, so the open fails.
    EXPECT_FALSE(core.OpenCommunication(CONN_LEGACYOLD, "USB::0x3E71::0x00A1::999999")) << "not in the list";
}
