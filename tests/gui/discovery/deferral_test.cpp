// A rescan asked for while an update works on the listed device waits until
// the update is over, then runs once (simulated lab on 127.0.68.0/24).
#include "discoverylab.h"

#include "pump.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const char kLab[] = R"({"devices": [
  {"name": "usb-xld", "kind": "USB", "resource": "USB0::0x3E71::0x0123::680001::INSTR",
   "model": "XLD-33", "serial": "680001", "firmware": "1.0.0"}
]})";

class DeferralTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        StartLab(kLab);
        OpenWindowAndAwaitFirstScan();
        ASSERT_EQ(Listed().size(), 1u);
        ASSERT_EQ(CommandsSeen("usb-xld", "*IDN?"), 1);
    }
    int Identifications() const { return CommandsSeen("usb-xld", "*IDN?"); }
};

} // namespace

TEST_F(DeferralTest, RescanDuringAnUpdateRunsOnceTheUpdateIsOver)
{
    // The sequencer is sending the firmware to the selected device.
    m_dlg->updateHoldsList = true;
    RescanByButton();
    EXPECT_EQ(Identifications(), 1) << "the device list was rebuilt under the update";
    EXPECT_EQ(Listed().size(), 1u);
    EXPECT_TRUE(m_dlg->IsScanDeferred());

    // The scan timer keeps asking; still nothing while the update runs.
    EXPECT_TRUE(AwaitScans(m_scansStarted + 2, 10s));
    EXPECT_EQ(Identifications(), 1);

    m_dlg->updateHoldsList = false;
    EXPECT_TRUE(PumpEventsUntil([&] { return Identifications() == 2; }, 10s)) << "the deferred scan never ran";
    PumpEventsFor(3s);
    EXPECT_EQ(Identifications(), 2) << "one deferred scan, not one per request";
    EXPECT_FALSE(m_dlg->IsScanDeferred());
    EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(DeferralTest, TheSequencerCanRunTheDeferredScanAtOnce)
{
    m_dlg->updateHoldsList = true;
    RescanByButton();
    m_dlg->RunDeferredScan(); // too early: the update still holds the list
    PumpEventsFor(200ms);
    EXPECT_EQ(Identifications(), 1);

    m_dlg->updateHoldsList = false;
    m_dlg->RunDeferredScan();
    EXPECT_FALSE(m_dlg->ScanTimer().IsRunning()) << "the retry is replaced by the scan itself";
    EXPECT_TRUE(PumpEventsUntil([&] { return Identifications() == 2; }, 1s));
    PumpEventsFor(2s);
    EXPECT_EQ(Identifications(), 2);
}
