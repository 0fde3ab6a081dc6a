// Updates started from the real main window with real mouse and key events,
// against the simulated lab.
#include "update_window_fixture.h"

TEST_F(UpdateWindowTest, UsbDeviceUpdatedFromTheWindowShowsTheReportAndIsRescanned)
{
    SelectDevice(kUsbXld);
    TypeFirmware(firmware);
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    // The first tick, 400 ms after the press, disables the controls; the end enables them again.
    EXPECT_EQ(dlg->controlsEnabled, (std::vector<bool>{false, true})) << "controls are disabled while the update runs";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Firmware Update Status");
    EXPECT_EQ(boxes.shown[0].message,
        "After execution of firmware update the device reports:\n\nFirmware update to version 1.1.0\nSuccess");
    EXPECT_EQ(boxes.shown[0].style, wxOK | wxICON_INFORMATION);
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
    EXPECT_TRUE(updateButton->IsEnabled());
    ASSERT_GE(gauge.size(), 4u);
    EXPECT_EQ(gauge.end()[-2], 100);
    EXPECT_EQ(gauge.back(), 0);
    EXPECT_EQ(lab.EventsOf("xld", "version_installed").size(), 1u);
    // The device list is rescanned 1.5 s after the update finished.
    EXPECT_TRUE(AwaitRescanAfterUpdate());
}

TEST_F(UpdateWindowTest, NetworkDeviceAddedByHandIsUpdatedOverTheRawSocket)
{
    AddByHand(kLanHost);
    const wxString entry = wxString("Network/LAN (") + kLanHost + ")";
    SelectDevice(entry);
    TypeFirmware(firmware);
    PressUpdate();
    WaitForUpdateEnd();
    ASSERT_EQ(boxes.shown.size(), 1u) << (boxes.shown.empty() ? "" : boxes.shown[0].message);
    EXPECT_EQ(boxes.shown[0].caption, "Firmware Update Status");
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
    const auto received = lab.EventsOf("lan", "firmware_received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["sha256"], e2e::Sha256OfFile(firmware));
    // The image came over raw TCP, the error query right after it on the same socket.
    bool imageSeen = false, queryAfterImage = false;
    for (const auto &event : lab.Events()) {
        if (event.value("device", "") != "lan" || event.value("event", "") != "command")
            continue;
        const std::string text = event["text"];
        if (text.rfind("*CLS;:SYST:FWUP #", 0) == 0)
            imageSeen = true;
        else if (imageSeen && text == "SYST:ERR?")
            queryAfterImage = true;
    }
    EXPECT_TRUE(queryAfterImage);
}

// The user closes the window just as a rescan comes due (the scan timer's
// tick has queued it). The closing window starts no scan: the scan's waits
// let events run, and the window would be deleted under it.
TEST_F(UpdateWindowTest, WindowClosedAsARescanComesDueAsksNoDevice)
{
    AddByHand(kLanHost); // the host stays in the box: a scan asks it again
    ASSERT_TRUE(WaitUntilListed(wxString("Network/LAN (") + kLanHost + ")"));
    const auto identifications = [&] {
        size_t count = 0;
        for (const auto &event : lab.EventsOf("lan", "command"))
            count += event.value("text", "") == "*IDN?";
        return count;
    };
    const size_t askedBeforeClose = identifications();
    ASSERT_GE(askedBeforeClose, 1u);
    wxCommandEvent rescan(wxEVT_BUTTON, ID_AUTOSCAN);
    dlg->GetEventHandler()->AddPendingEvent(rescan);
    dlg->Close();
    ASSERT_TRUE(PumpEventsUntil([&] { return !window; })) << "the window was not deleted";
    EXPECT_EQ(identifications(), askedBeforeClose) << "the closing window scanned";
}
