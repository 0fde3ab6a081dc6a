// Updates that fail, seen in the real main window with real mouse and key
// events, against a simulated lab of their own on 127.0.73.0/24: what the
// window tells, what the gauge shows, and that the window stays in the
// user's hands.
#include "update_window_fixture.h"

#include "xwindow.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char *kStallHost = "127.0.73.1";
constexpr const char *kUsbGone = "USB0::0x3E71::0x0123::730001::INSTR";
constexpr const char *kUsbStuck = "USB0::0x3E71::0x0123::730002::INSTR";
constexpr const char *kUsbGood = "USB0::0x3E71::0x0123::730003::INSTR";
// A device that stops reading after 1 MB of an 8 MB image: more than the
// socket buffers on both sides can take, so the tool's writes must wait.
constexpr long long kStopsReadingAfter = 1000000;
constexpr size_t kLargeImage = 8000000;

class FailureWindowTest : public UpdateWindowTest {
protected:
    FailureWindowTest()
    {
        labDevices = {
            {{"name", "stall"}, {"kind", "LAN"}, {"address", kStallHost}, {"model", "XLD-33"}, {"serial", "730000"},
                {"firmware", "1.0.0"}, {"transfer_rate_bytes_per_s", 0},
                {"stops_reading_after_bytes", kStopsReadingAfter}},
            UsbDevice("gone", kUsbGone, "XLD-33"),
            UsbDevice("stuck", kUsbStuck, "XLD-33",
                {{"transfer_rate_bytes_per_s", 0}, {"stops_reading_after_bytes", kStopsReadingAfter}}),
            UsbDevice("good", kUsbGood, "XLD-33", {{"transfer_rate_bytes_per_s", 0}}),
        };
    }
    std::string Status() const { return dlg->GetStatusBar()->GetStatusText(0).ToStdString(); }
    // The rescan 1.5 s after an update; it runs whole within its event.
    void WaitForRescanToEnd()
    {
        EXPECT_TRUE(AwaitRescanAfterUpdate()) << "no rescan after the update";
        EXPECT_TRUE(updateButton->IsEnabled());
    }
    static int Count(const std::vector<int> &values, int value)
    {
        return static_cast<int>(std::count(values.begin(), values.end(), value));
    }
};

// The pixels of a control as the screen shows them.
std::vector<uint32_t> PixelsOf(wxWindow *control)
{
    const wxRect rect = control->GetScreenRect();
    return ReadScreen(rect.x, rect.y, rect.width, rect.height);
}

int CountColour(const std::vector<uint32_t> &pixels, uint32_t colour)
{
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
}

} // namespace

TEST_F(FailureWindowTest, HandAddedDeviceThatStopsReadingEndsTheUpdateByItselfAndCloseEndsTheProgram)
{
    AddByHand(kStallHost);
    SelectDevice(wxString("Network/LAN (") + kStallHost + ")");
    TypeFirmware(e2e::MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*", "1.1.0", kLargeImage));
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    ASSERT_EQ(dlg->Sequencer().State(), ST_UPD_IDLE) << "the update did not end by itself";

    ASSERT_EQ(lab.EventsOf("stall", "state").size(), 1u);
    EXPECT_EQ(lab.EventsOf("stall", "state")[0]["state"], "stopped_reading");
    EXPECT_TRUE(lab.EventsOf("stall", "firmware_received").empty());
    const std::string failure = std::string("Update failed: Network/LAN (") + kStallHost + ") stopped taking the firmware";
    EXPECT_EQ(Status(), failure);
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].message;
    EXPECT_EQ(Count(gauge, 100), 0);
    EXPECT_GT(*std::max_element(gauge.begin(), gauge.end()), 0) << "the transfer had begun";

    WaitForRescanToEnd();
    EXPECT_EQ(Status(), failure) << "the failure stays through the rescan";
    wxButton *close = FindButton("Close");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->IsEnabled());
    ClickOn(close);
    EXPECT_TRUE(PumpEventsUntil([&] { return !window; })) << "\"Close\" did not end the window";
}

TEST_F(FailureWindowTest, FailedUpdatesSayWhatFailedOnWhichDeviceAndTheTextStays)
{
    const std::string sparse = dir / "XLD-x_9.9.9.qvu";
    // Begins like an archive, but its 5 GiB (sparse) are more than a download can carry.
    WriteFile(sparse, "PK\x03\x04");
    std::filesystem::resize_file(sparse, 5ULL << 30);
    const std::string large = e2e::MakeFirmware(dir / "XLD-x_1.2.0.qvu", "XLD-*", "1.2.0", kLargeImage);
    const struct {
        const char *device;
        std::string file;
        bool unplugged; // gone from the bus after it was listed
        std::string status;
        int retCode;
    } cases[] = {
        {kUsbGone, firmware, true, std::string("Update failed: ") + kUsbGone + " could not be opened", RET_NO_CHANNEL},
        {kUsbStuck, large, false, std::string("Update failed: ") + kUsbStuck + " stopped taking the firmware",
            RET_UPDATE_FAILED},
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

TEST_F(FailureWindowTest, DisabledButtonsAreDrawnDimmedDuringAnUpdate)
{
    constexpr uint32_t kWhiteText = 0xFFFFFF;
    constexpr uint32_t kButtonBlue = 0x0378AC;
    wxButton *close = FindButton("Close");
    ASSERT_NE(close, nullptr);
    SelectDevice(kUsbGood);
    TypeFirmware(firmware);
    const std::vector<uint32_t> before = PixelsOf(close);
    ASSERT_FALSE(before.empty()) << "the screen cannot be read";

    PressUpdate();
    ASSERT_TRUE(PumpEventsUntil([&] { return !close->IsEnabled(); }));
    // Drawn anew: the screen shows the button without its white text.
    EXPECT_TRUE(PumpEventsUntil([&] { return CountColour(PixelsOf(close), kWhiteText) == 0 || close->IsEnabled(); }))
        << "the disabled button was never drawn dimmed";
    const std::vector<uint32_t> during = PixelsOf(close);
    const std::vector<int> gauge = WaitForUpdateEnd();
    EXPECT_TRUE(PumpEventsUntil([&] { return PixelsOf(close) == before; })) << "never drawn enabled again";
    const std::vector<uint32_t> after = PixelsOf(close);

    EXPECT_GT(CountColour(before, kWhiteText), 5) << "an enabled button's text is white";
    EXPECT_GT(CountColour(before, kButtonBlue), CountColour(before, kWhiteText)) << "on the button's own blue";
    EXPECT_NE(during, before) << "the disabled button looks exactly as the enabled one";
    EXPECT_EQ(CountColour(during, kWhiteText), 0) << "a disabled button's text is dimmed";
    EXPECT_GT(CountColour(during, kButtonBlue), CountColour(during, kWhiteText)) << "its blue stays";
    EXPECT_EQ(after, before) << "enabled again, it looks as before";
    EXPECT_EQ(Count(gauge, 100), 1);

    // "Check and add" disables the buttons while it waits: afterwards they are drawn enabled again.
    // The rescan after the update goes first: while it runs, the window takes no input.
    WaitForRescanToEnd();
    AddByHand(kStallHost);
    ASSERT_TRUE(WaitUntilListed(wxString("Network/LAN (") + kStallHost + ")"));
    EXPECT_TRUE(PumpEventsUntil([&] { return PixelsOf(close) == before; }));
    EXPECT_EQ(PixelsOf(close), before) << "drawn as enabled after the add";
}
