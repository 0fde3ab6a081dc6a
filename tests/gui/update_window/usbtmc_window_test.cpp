// Updates in the real window of USB instruments reached through the kernel's
// usbtmc driver, with our libtindra-visa.so alone: run only by
// tests/simlab/usbtmc/usbtmc_update_window_test.py under qvsim-usbtmc, which
// makes the lab's nodes and runs the lab with its event log in TEST_EVENTS
// (never registered with ctest on its own: outside the launcher there is
// nothing to find).
#include "update_window_fixture.h"

#include <dlfcn.h>
#include <wx/dynlib.h>

namespace {

// The devices of the script's lab.
constexpr const char *kDrops = "USB0::0x3E71::0x0C01::330001::INSTR";
constexpr const char *kQuick = "USB0::0x3E71::0x0C02::330002::INSTR";

class KernelUsbWindowTest : public UpdateWindowTest {
protected:
    // The launcher runs the lab; the window finds the nodes through the
    // kernel's interface, never through the lab's simulated bus.
    void StartLab(const json &) override
    {
        const char *events = std::getenv("TEST_EVENTS");
        ASSERT_TRUE(events && *events) << "run by usbtmc_update_window_test.py under qvsim-usbtmc";
        ASSERT_EQ(std::getenv("QVSIM_BUS"), nullptr) << "the lab's simulated bus is in reach";
        log.emplace(events);
    }
    void SetUp() override
    {
        UpdateWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dlg->Libraries().IsVisaAvailable()) << "no VISA library loaded";
        Dl_info where{};
        void *open = dlg->Libraries().VisaLib()->GetSymbol("viOpen");
        ASSERT_TRUE(open && ::dladdr(open, &where) && where.dli_fname);
        ASSERT_NE(std::string(where.dli_fname).find("libtindra-visa.so"), std::string::npos) << where.dli_fname;
    }
    std::string Status() const { return dlg->GetStatusBar()->GetStatusText(0).ToStdString(); }

    std::optional<EventLog> log;
};

} // namespace

// The device breaks the transfer off half-way: the window ends the update at
// the write, as a silent run does, and never waits for a flash.
TEST_F(KernelUsbWindowTest, TransferBrokenOffEndsAtTheWrite)
{
    SelectDevice(kDrops);
    TypeFirmware(firmware);
    log->Forget();
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    const std::string failed = std::string("Update failed: ") + kDrops + " stopped taking the firmware";
    EXPECT_EQ(Status(), failed);
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
    EXPECT_TRUE(log->WaitFor("drops", "transfer_interrupted", 0ms)) << "the transfer was never broken off";
    // The flash wait's progress begins at 60.
    EXPECT_LT(*std::max_element(gauge.begin(), gauge.end()), 60)
        << "ended at the download, never waited for the flash: " << testing::PrintToString(gauge);
    EXPECT_EQ(gauge.back(), 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(AwaitRescanAfterUpdate()) << "no rescan after the update";
    EXPECT_TRUE(updateButton->IsEnabled());
    EXPECT_TRUE(device->IsEnabled());
    EXPECT_EQ(Status(), failed) << "the failure stays through the rescan";
}

// A good update over the kernel's driver: the window follows the device
// through its reboot, when its node goes and comes back, to its report.
TEST_F(KernelUsbWindowTest, UpdateFollowsTheDeviceThroughItsReboot)
{
    SelectDevice(kQuick);
    TypeFirmware(firmware);
    log->Forget();
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS) << Status();
    EXPECT_EQ(std::count(gauge.begin(), gauge.end(), 100), 1) << testing::PrintToString(gauge);
    EXPECT_EQ(Status(), std::string("Update done: ") + kQuick);
    EXPECT_EQ(log->Of("quick", "firmware_received").size(), 1u);
    const auto installed = log->Of("quick", "version_installed");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].value("version", ""), "1.1.0");
    EXPECT_TRUE(AwaitRescanAfterUpdate()) << "no rescan after the update";
    EXPECT_TRUE(updateButton->IsEnabled());
}
