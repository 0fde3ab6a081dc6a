// Updates that fail, seen in the real main window with real mouse and key
// events, against a simulated lab of their own on 127.0.73.0/24: what the
// window tells, what the gauge shows, and that the window stays in the
// user's hands.
#include "update_window_fixture.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char *kUsbGone = "USB0::0x3E71::0x0123::730001::INSTR";
constexpr const char *kUsbGood = "USB0::0x3E71::0x0123::730003::INSTR";

class FailureWindowTest : public UpdateWindowTest {
protected:
    FailureWindowTest()
    {
        labDevices = {
            UsbDevice("gone", kUsbGone, "XLD-33"),
            UsbDevice("good", kUsbGood, "XLD-33", {{"transfer_rate_bytes_per_s", 0}}),
        };
    }
    std::string Status() const { return dlg->GetStatusBar()->GetStatusText(0).ToStdString(); }
    // The rescan 1.5 s after an update; it runs whole within its event.
    void WaitForRescanToEnd()
    {
        PumpEventsUntil([&] { return !dlg->m_tmrScan.IsRunning() && updateButton->IsEnabled(); }, 60s);
        PumpEventsFor(500ms);
    }
    static int Count(const std::vector<int> &values, int value)
    {
        return static_cast<int>(std::count(values.begin(), values.end(), value));
    }
};

} // namespace

TEST_F(FailureWindowTest, FailedUpdatesSayWhatFailedOnWhichDeviceAndTheTextStays)
{
    const std::string sparse = dir / "XLD-x_9.9.9.qvu";
    // Begins like an archive, but its 5 GiB (sparse) are more than a download can carry.
    WriteFile(sparse, "PK\x03\x04");
    std::filesystem::resize_file(sparse, 5ULL << 30);
    const struct {
        const char *device;
        std::string file;
        bool unplugged; // gone from the bus after it was listed
        std::string status;
        int retCode;
    } cases[] = {
        {kUsbGone, firmware, true, std::string("Update failed: ") + kUsbGone + " could not be opened", RET_NO_CHANNEL},
        {kUsbGood, sparse, false, "Update failed: the firmware file XLD-x_9.9.9.qvu could not be read",
            RET_UPDATE_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        SelectDevice(c.device);
        TypeFirmware(c.file);
        if (c.unplugged)
            std::filesystem::remove(std::filesystem::path(dir / "bus") / "usb" / c.device);
        PressUpdate();
        const std::vector<int> gauge = WaitForUpdateEnd();
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(GetProcessRetCode(), c.retCode);
        EXPECT_EQ(Count(gauge, 100), 0) << testing::PrintToString(gauge);
        EXPECT_EQ(gauge.back(), 0);
        EXPECT_TRUE(boxes.shown.empty());
        WaitForRescanToEnd();
        EXPECT_EQ(Status(), c.status) << "the failure stays through the rescan";
    }
    // The user acts: the next update starts afresh, and its success shows no failure.
    SelectDevice(kUsbGood);
    TypeFirmware(firmware);
    PressUpdate();
    EXPECT_EQ(Count(WaitForUpdateEnd(), 100), 1) << "the full gauge, for one tick";
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}
