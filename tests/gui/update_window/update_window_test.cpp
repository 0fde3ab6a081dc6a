// Updates started from the real main window with real mouse and key events,
// against the simulated lab. Boxes are answered through the message seam.
#include "app/appdlg.h"
#include "app/dialogs.h"
#include "app/ids.h"
#include "app/logger.h"
#include "app/retcodes.h"
#include "pump.h"
#include "simlab.h"
#include "ui/gauge.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

using namespace std::chrono_literals;
using namespace testsupport;
using nlohmann::json;

namespace {

constexpr const char *kUsbXld = "USB0::0x3E71::0x0123::710001::INSTR";
constexpr const char *kUsbTxError = "USB0::0x3E71::0x0123::710002::INSTR";
constexpr const char *kUsbLocked = "USB0::0x3E71::0x0140::710003::INSTR";
constexpr const char *kUsbMismatch = "USB0::0x3E71::0x0123::710004::INSTR";
constexpr const char *kLanHost = "127.0.71.1";

// Answers each box with the answer queued for its caption (OK otherwise).
class ScriptedBoxes : public IMessageBox {
public:
    int Show(const wxString &message, const wxString &caption, long style, wxWindow *) override
    {
        shown.push_back({caption.ToStdString(), message.ToStdString(), style});
        auto answer = answers.find(caption.ToStdString());
        return answer == answers.end() ? wxOK : answer->second;
    }
    struct Box {
        std::string caption, message;
        long style;
    };
    std::vector<Box> shown;
    std::map<std::string, int> answers;
};

json UsbDevice(const std::string &name, const std::string &resource, const std::string &model, json knobs = {})
{
    json device = {{"name", name}, {"kind", "USB"}, {"resource", resource}, {"model", model}, {"serial", name},
        {"firmware", "1.0.0"}};
    if (knobs.is_object())
        device.update(knobs);
    return device;
}

class UpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.ApplyIsolatedEnv();
        const json devices = {UsbDevice("xld", kUsbXld, "XLD-33"),
            UsbDevice("txerror", kUsbTxError, "XLD-33", {{"error_after_transfer", true}}),
            UsbDevice("locked", kUsbLocked, "XLB-40", {{"legacy_locked", true}}),
            UsbDevice("mismatch", kUsbMismatch, "XLD-33"),
            {{"name", "lan"}, {"kind", "LAN"}, {"address", kLanHost}, {"model", "XLC2-18"}, {"serial", "lan"},
                {"firmware", "1.0.0"}}};
        std::string error;
        ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
        setenv("QVSIM_BUS", (dir / "bus").c_str(), 1);
        firmware = e2e::MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0");
        SetMessageBoxSeam(&boxes);
        SetProcessRetCode(RET_NO_UPDATE_STARTED);
        dlg = new CAppDlg(nullptr, false, false, "", "", "");
        window = dlg;
        dlg->SetTitle("update window test");
        dlg->Move(0, 0);
        dlg->Show();
        dlg->Raise();
        FindControls(dlg);
        ASSERT_TRUE(device && hostnameBox && firmwareBox && updateButton && addButton);
        PumpEventsFor(300ms);
    }
    // The window's controls as a user finds them: the one device choice, the
    // host box inside the manual-add group, the firmware box, the buttons.
    void FindControls(wxWindow *parent)
    {
        for (wxWindow *child : parent->GetChildren()) {
            if (auto *choice = dynamic_cast<wxChoice *>(child))
                device = choice;
            if (auto *combo = dynamic_cast<wxComboBox *>(child))
                (dynamic_cast<wxStaticBox *>(parent) ? hostnameBox : firmwareBox) = combo;
            if (auto *button = dynamic_cast<wxButton *>(child)) {
                if (button->GetLabel() == "Update")
                    updateButton = button;
                if (button->GetLabel() == "Check and add")
                    addButton = button;
            }
            FindControls(child);
        }
    }
    void TearDown() override
    {
        if (window)
            window->Destroy();
        PumpEventsUntil([&] { return !window; }, 5s);
        SetMessageBoxSeam(nullptr);
        CWylLogger::Close();
        unsetenv("QVSIM_BUS");
    }

    void ClickOn(wxWindow *target)
    {
        dlg->Raise();
        wxUIActionSimulator sim;
        const wxRect rect = target->GetScreenRect();
        sim.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
        PumpEventsFor(50ms);
        sim.MouseClick();
        PumpEventsFor(100ms);
    }
    bool WaitUntilListed(const wxString &text, std::chrono::milliseconds limit = 20s)
    {
        return PumpEventsUntil([&] { return device->FindString(text) != wxNOT_FOUND; }, limit);
    }
    void SelectDevice(const wxString &text)
    {
        ASSERT_TRUE(WaitUntilListed(text)) << text;
        device->SetFocus();
        PumpEventsFor(50ms);
        wxUIActionSimulator().Select(text);
        PumpEventsUntil([&] { return device->GetStringSelection() == text; }, 3s);
        ASSERT_EQ(device->GetStringSelection(), text);
    }
    void TypeFirmware(const std::string &path)
    {
        ClickOn(firmwareBox);
        wxUIActionSimulator sim;
        sim.Char('a', wxMOD_CONTROL);
        sim.Char(WXK_DELETE);
        if (!path.empty())
            sim.Text(path.c_str());
        PumpEventsUntil([&] { return firmwareBox->GetValue() == path; }, 3s);
        ASSERT_EQ(firmwareBox->GetValue(), path);
    }
    void PressUpdate() { ClickOn(updateButton); }
    // Until the sequencer has stopped; the gauge values it showed on the way.
    std::vector<int> WaitForUpdateEnd(std::chrono::milliseconds limit = 60s)
    {
        std::vector<int> values;
        PumpEventsUntil(
            [&] {
                if (values.empty() || values.back() != dlg->m_pGauge->GetValue())
                    values.push_back(dlg->m_pGauge->GetValue());
                return dlg->m_eStateUpd == ST_UPD_IDLE && !dlg->m_tmrUpdate.IsRunning();
            },
            limit);
        return values;
    }

    ScratchDir dir;
    e2e::SimLab lab{dir};
    ScriptedBoxes boxes;
    CAppDlg *dlg = nullptr;
    wxWeakRef<wxFrame> window;
    std::string firmware;
    wxChoice *device = nullptr;
    wxComboBox *hostnameBox = nullptr, *firmwareBox = nullptr;
    wxButton *updateButton = nullptr, *addButton = nullptr;
};

} // namespace

TEST_F(UpdateWindowTest, UsbDeviceUpdatedFromTheWindowShowsTheReportAndIsRescanned)
{
    SelectDevice(kUsbXld);
    TypeFirmware(firmware);
    int autoScans = 0;
    dlg->Bind(wxEVT_BUTTON, [&](wxCommandEvent &event) { ++autoScans; event.Skip(); }, ID_AUTOSCAN);
    PressUpdate();
    EXPECT_FALSE(updateButton->IsEnabled()) << "controls are disabled while the update runs";
    const std::vector<int> gauge = WaitForUpdateEnd();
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
    EXPECT_TRUE(PumpEventsUntil([&] { return autoScans > 0; }, 5s));
}

TEST_F(UpdateWindowTest, NetworkDeviceAddedByHandIsUpdatedOverTheRawSocket)
{
    ClickOn(hostnameBox);
    wxUIActionSimulator().Text(kLanHost);
    PumpEventsFor(100ms);
    ClickOn(addButton);
    const wxString entry = wxString("Network/LAN (") + kLanHost + ")";
    SelectDevice(entry);
    TypeFirmware(firmware);
    PressUpdate();
    WaitForUpdateEnd(90s);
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

    // Now the file is the selected entry of the history: the name check asks.
    boxes.shown.clear();
    boxes.answers["Check"] = wxCANCEL;
    SetProcessRetCode(RET_NO_UPDATE_STARTED);
    PressUpdate();
    PumpEventsFor(1s);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Check");
    EXPECT_EQ(boxes.shown[0].message.rfind("The firmware file\nXLC2-99_9.0.0.qvu\n\nprobably does not match", 0), 0u)
        << boxes.shown[0].message;
    EXPECT_FALSE(dlg->m_tmrUpdate.IsRunning()) << "Cancel starts no update";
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

TEST_F(UpdateWindowTest, UpdateWithNothingSelectedShows100ForOneTickThen0)
{
    PumpEventsFor(2s); // the start-up scan may fill the list: nothing is selected all the same
    device->SetSelection(wxNOT_FOUND);
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd(5s);
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 0}));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
}
