// The window's controls around an update that fails or runs, seen in the real
// main window with real mouse and key events: the window stays in the user's
// hands (Close ends the program after a device stopped taking the firmware),
// and disabled buttons are drawn dimmed.
#include "failure_window_fixture.h"

#include "xwindow.h"

namespace {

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
