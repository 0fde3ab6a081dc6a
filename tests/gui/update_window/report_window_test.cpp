// Updates from the real main window that fail or are refused, with real
// mouse and key events, against the simulated lab: the box or the status
// text each one shows, and its return code.
#include "update_window_fixture.h"

TEST_F(UpdateWindowTest, ErrorAfterTheTransferAndALockedSensorEachShowTheirBox)
{
    const struct {
        const char *resource, *caption, *message;
        int retCode;
    } cases[] = {
        {kUsbTxError, "Error", "Error while downloading firmware\nDevice-specific error;flash verification failed",
            RET_UPDATE_FAILED},
        {kUsbLocked, "Hint", "Sensor is in LEGACY mode.", RET_LEGACY_LOCKED},
    };
    const std::string xlbFirmware = e2e::MakeFirmware(dir / "XLB-x_2.1.0.qvu", "XLB-*", "2.1.0");
    for (const auto &c : cases) {
        boxes.shown.clear();
        SelectDevice(c.resource);
        TypeFirmware(std::string(c.resource) == kUsbLocked ? xlbFirmware : firmware);
        PressUpdate();
        WaitForUpdateEnd();
        // The rescan 1.5 s after the update rebuilds the list: the next case starts after it.
        EXPECT_TRUE(AwaitRescanAfterUpdate());
        ASSERT_EQ(boxes.shown.size(), 1u) << c.caption;
        EXPECT_EQ(boxes.shown[0].caption, c.caption);
        EXPECT_EQ(boxes.shown[0].message.rfind(c.message, 0), 0u) << boxes.shown[0].message;
        EXPECT_EQ(boxes.shown[0].style, wxOK | wxCENTRE);
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.caption;
    }
}

TEST_F(UpdateWindowTest, MismatchReportGetsTheErrorIconAndCancelOnCheckStartsNothing)
{
    const std::string wrong = e2e::MakeFirmware(dir / "XLC2-99_9.0.0.qvu", "XLC2-99", "9.0.0");
    SelectDevice(kUsbMismatch);
    TypeFirmware(wrong); // typed, not chosen from the list: no question
    PressUpdate();
    WaitForUpdateEnd();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].style, wxOK | wxICON_ERROR) << "the report holds a '!'";
    EXPECT_EQ(GetProcessRetCode(), RET_MISMATCH);
    // The outcome stays on the status line after the box, also through the rescan.
    const wxString outcome = wxString("Update failed: ") + kUsbMismatch + " reports a model mismatch";
    EXPECT_EQ(dlg->GetStatusBar()->GetStatusText(0), outcome);
    EXPECT_TRUE(AwaitRescanAfterUpdate());
    EXPECT_EQ(dlg->GetStatusBar()->GetStatusText(0), outcome);

    // Now the file is the selected entry of the history: the name check asks.
    boxes.shown.clear();
    boxes.answers["Check"] = wxCANCEL;
    SetProcessRetCode(RET_NO_UPDATE_STARTED);
    // The check runs within the click: once the click is taken, the box was asked.
    PressUpdate();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Check");
    EXPECT_EQ(boxes.shown[0].message.rfind("The firmware file\nXLC2-99_9.0.0.qvu\n\nprobably does not match", 0), 0u)
        << boxes.shown[0].message;
    EXPECT_FALSE(dlg->UpdateTimer().IsRunning()) << "Cancel starts no update";
    EXPECT_EQ(GetProcessRetCode(), RET_NO_UPDATE_STARTED);
}

TEST_F(UpdateWindowTest, FirmwarePathErrorsShowInTheStatusLine)
{
    const struct {
        std::string path;
        const char *status;
    } cases[] = {
        {"", "Error: A filename must be given for 'Firmware'"},
        {dir / "none.qvu", "Error: The specified 'Firmware' file does not exist"},
    };
    SelectDevice(kUsbXld);
    for (const auto &c : cases) {
        TypeFirmware(c.path);
        PressUpdate();
        WaitForUpdateEnd();
        EXPECT_EQ(dlg->GetStatusBar()->GetStatusText(0), c.status);
        EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(UpdateWindowTest, UpdateWithNothingSelectedLeavesTheGaugeAt0)
{
    // The start-up scan has filled the list: nothing is selected all the same.
    device->SetSelection(wxNOT_FOUND);
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    EXPECT_EQ(gauge, (std::vector<int>{0})) << "no update ran: the gauge never shows it done";
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
}
