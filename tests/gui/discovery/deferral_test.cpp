// A rescan asked for while an update works on the listed device waits until
// the update is over, then runs once (simulated lab on 127.0.68.0/24).
#include "discoverylab.h"

#include "fakeclock.h"
#include "pump.h"

#include "ui/busyframe.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/utils.h>

using namespace std::chrono_literals;

namespace {

const char kLab[] = R"({"devices": [
  {"name": "usb-xld", "kind": "USB", "resource": "USB0::0x3E71::0x0123::680001::INSTR",
   "model": "XLD-33", "serial": "680001", "firmware": "1.0.0"},
  {"name": "lan-slow", "kind": "LAN", "address": "127.0.68.1",
   "model": "XLD-33", "serial": "680002", "firmware": "1.0.0", "answer_delay_ms": 2000}
]})";

class DeferralTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        StartLab(kLab);
        OpenWindowAndAwaitFirstScan();
        ASSERT_EQ(Listed().size(), 1u);
        ASSERT_EQ(CommandsSeen("usb-xld", "*IDN?"), 1);
        // The real clock, except that the one-second "not connected" notice
        // is read instead of waited for.
        clock.onSleep = [this](unsigned long ms) {
            if (ms != 1000)
                return false;
            for (wxWindow *window : wxTopLevelWindows)
                if (auto *frame = dynamic_cast<MiscInfoFrame *>(window); frame && frame->IsShown())
                    notices.push_back(frame->m_pText->GetLabel().ToStdString());
            return true;
        };
        SetClock(&clock);
    }
    int Identifications() const { return CommandsSeen("usb-xld", "*IDN?"); }
    // Nothing asks for a scan any more: no request waits, the timer is not armed.
    bool ScansSettled() const { return !m_dlg->IsScanDeferred() && !m_dlg->ScanTimer().IsRunning(); }
    testsupport::CFakeClock clock{testsupport::CFakeClock::Time::Real};
    std::vector<std::string> notices;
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
    EXPECT_TRUE(AwaitScans(m_scansStarted + 2));
    EXPECT_EQ(Identifications(), 1);

    m_dlg->updateHoldsList = false;
    EXPECT_TRUE(PumpEventsUntil([&] { return Identifications() == 2; })) << "the deferred scan never ran";
    // Once nothing asks for a scan any more, whatever was queued has run.
    EXPECT_TRUE(PumpEventsUntil([&] { return ScansSettled(); }));
    PumpPendingEvents();
    EXPECT_EQ(Identifications(), 2) << "one deferred scan, not one per request";
    EXPECT_FALSE(m_dlg->IsScanDeferred());
    EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(DeferralTest, TheSequencerCanRunTheDeferredScanAtOnce)
{
    m_dlg->updateHoldsList = true;
    RescanByButton();
    m_dlg->RunDeferredScan(); // too early: the update still holds the list
    PumpPendingEvents();      // a scan it queued would run here
    EXPECT_EQ(Identifications(), 1);

    m_dlg->updateHoldsList = false;
    const int scansBefore = m_scansStarted;
    m_dlg->RunDeferredScan();
    EXPECT_FALSE(m_dlg->ScanTimer().IsRunning()) << "the retry is replaced by the scan itself";
    EXPECT_TRUE(AwaitScans(scansBefore + 1));
    EXPECT_TRUE(PumpEventsUntil([&] { return Identifications() == 2; }));
    EXPECT_TRUE(PumpEventsUntil([&] { return ScansSettled(); }));
    PumpPendingEvents();
    EXPECT_EQ(Identifications(), 2);
}

TEST_F(DeferralTest, ScanAskedForDuringCheckAndAddRunsAfterTheAdd)
{
    // The scan timer fires while the add waits 2 s for the slow device's
    // "*IDN?": it is armed as the add begins to wait for the device.
    TypeInto(m_dlg->m_cbHostname, "127.0.68.1", false);
    bool armed = false;
    m_dlg->onDeviceWait = [&] {
        if (!armed)
            m_dlg->ScanTimer().StartOnce(1);
        armed = true;
    };
    const int scansBefore = m_scansStarted;
    ClickOn(m_dlg->m_btnAdd);
    m_dlg->onDeviceWait = nullptr;
    EXPECT_TRUE(armed) << "the add never waited for the device";
    const wxString entry = "Network/LAN (127.0.68.1)";
    ASSERT_TRUE(PumpEventsUntil([&] { return m_dlg->m_chDevice->FindString(entry) != wxNOT_FOUND; }));
    EXPECT_GT(m_scansStarted, scansBefore) << "the timer fired during the add";
    EXPECT_EQ(CommandsSeen("lan-slow", "*IDN?"), 1) << "no scan ran inside the add";
    EXPECT_TRUE(notices.empty()) << "the add was cut short: " << notices.front();
    EXPECT_EQ(Selected(), entry);

    // The deferred scan runs once the add is over, and lists the typed host again.
    EXPECT_TRUE(PumpEventsUntil([&] { return CommandsSeen("usb-xld", "*IDN?") == 2; }));
    EXPECT_TRUE(PumpEventsUntil([&] { return ScansSettled(); }));
    EXPECT_NE(m_dlg->m_chDevice->FindString(entry), wxNOT_FOUND);
    EXPECT_NE(m_dlg->m_chDevice->FindString("USB0::0x3E71::0x0123::680001::INSTR"), wxNOT_FOUND);
    EXPECT_TRUE(notices.empty());
}
