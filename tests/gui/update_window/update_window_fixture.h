// The main window built as the program builds it, a simulated lab of its own
// (127.0.71.0/24 and its own bus folder), and the moves a user makes: pick a
// device, type a firmware path, press a button. Boxes are answered through
// the message seam.
#pragma once

#include "app/appdlg.h"
#include "update/sequencer.h"
#include "base/dialogs.h"
#include "base/ids.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "simlab.h"
#include "standins.h"
#include "recordingstatusline.h"
#include "ui/gauge.h"
#include "windowfixture.h"

#include <gtest/gtest.h>
#include <map>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

using namespace std::chrono_literals;
using namespace testsupport;
using nlohmann::json;


constexpr const char *kUsbXld = "USB0::0x3E71::0x0123::710001::INSTR";
constexpr const char *kUsbTxError = "USB0::0x3E71::0x0123::710002::INSTR";
constexpr const char *kUsbLocked = "USB0::0x3E71::0x0140::710003::INSTR";
constexpr const char *kUsbMismatch = "USB0::0x3E71::0x0123::710004::INSTR";
constexpr const char *kLanHost = "127.0.71.1";

// The main window as the program builds it, which also keeps every value
// its gauge was given, every text its status line showed and every time the
// update enabled or disabled its controls: a test reads them afterwards in
// order, with nothing missed between two looks.
class CRecordingDlg : public CAppDlg {
public:
    explicit CRecordingDlg(bool logging) : CAppDlg(nullptr, logging, false, "", "", ""), statusLine(m_statusBar) {}
    void ShowProgress(int value) override
    {
        CAppDlg::ShowProgress(value);
        gauge.push_back(Gauge() ? Gauge()->GetValue() : value);
    }
    void EnableElementsOnUpdate(bool enable) override
    {
        controlsEnabled.push_back(enable);
        CAppDlg::EnableElementsOnUpdate(enable);
    }

    // The "Identification" field as the user sees it.
    wxString Identification() const { return m_txtIdent->GetValue(); }

    CRecordingStatusLine statusLine;
    std::vector<int> gauge;
    std::vector<bool> controlsEnabled;

protected:
    IStatusLine *GetStatusLine() override { return &statusLine; }
};

inline json UsbDevice(const std::string &name, const std::string &resource, const std::string &model, json knobs = {})
{
    json device = {{"name", name}, {"kind", "USB"}, {"resource", resource}, {"model", model}, {"serial", name},
        {"firmware", "1.0.0"}};
    if (knobs.is_object())
        device.update(knobs);
    return device;
}

// Boxes are answered by the caption's queued answer, OK otherwise.
class UpdateWindowTest : public CWindowFixture {
protected:
    void SetUp() override
    {
        CWindowFixture::SetUp();
        dir.ApplyIsolatedEnv();
        // The USB devices take the image at once and flash it in a second: the
        // tests wait for the tool's own steps, not for a slow device. They
        // still drop off for the lab's usual reboot time. The LAN device
        // keeps the lab's pace: the tool sends it the image a tenth a tick
        // whatever its pace, and asks for its errors a tick after the image,
        // while it still flashes.
        const json quick = {{"transfer_rate_bytes_per_s", 0}, {"flash_time_ms", 1000}};
        json devices = {UsbDevice("xld", kUsbXld, "XLD-33", quick),
            UsbDevice("txerror", kUsbTxError, "XLD-33",
                {{"error_after_transfer", true}, {"transfer_rate_bytes_per_s", 0}}),
            UsbDevice("locked", kUsbLocked, "XLB-40", {{"legacy_locked", true}}),
            UsbDevice("mismatch", kUsbMismatch, "XLD-33", quick),
            {{"name", "lan"}, {"kind", "LAN"}, {"address", kLanHost}, {"model", "XLC2-18"}, {"serial", "lan"},
                {"firmware", "1.0.0"}}};
        if (!labDevices.empty())
            devices = labDevices;
        for (const json &sensor : legacySensors)
            devices.push_back(sensor);
        StartLab(devices);
        if (HasFatalFailure())
            return;
        firmware = e2e::MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0");
        SetProcessRetCode(RET_NO_UPDATE_STARTED);
        dlg = new CRecordingDlg(logging);
        ShowWindow(dlg, "update window test", wxPoint(0, 0));
        FindControls(dlg);
        ASSERT_TRUE(device && hostnameBox && firmwareBox && updateButton && addButton);
        // The scan 1.5 s after start-up disables the window while it runs and
        // rebuilds the list: the tests begin once it is over.
        ASSERT_TRUE(AwaitAutoScans(1)) << "the start-up scan did not run";
    }
    // The window's controls as a user finds them: the one device choice, the
    // host box inside the manual-add group, the firmware box, the buttons.
    void FindControls(wxWindow *parent)
    {
        for (wxWindow *child : parent->GetChildren()) {
            // On GTK a combo box is a wxChoice too: the combo boxes are told apart first.
            if (auto *combo = dynamic_cast<wxComboBox *>(child))
                (dynamic_cast<wxStaticBox *>(parent) ? hostnameBox : firmwareBox) = combo;
            else if (auto *choice = dynamic_cast<wxChoice *>(child))
                device = choice;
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
        CWindowFixture::TearDown();
        unsetenv("QVSIM_BUS");
    }

    void ClickOn(wxWindow *target)
    {
        dlg->Raise();
        ASSERT_TRUE(testsupport::ClickOn(target)) << target->GetLabel();
    }
    bool WaitUntilListed(const wxString &text)
    {
        return PumpEventsUntil([&] { return device->FindString(text) != wxNOT_FOUND; });
    }
    void SelectDevice(const wxString &text)
    {
        ASSERT_TRUE(WaitUntilListed(text)) << text << " not among: " << wxJoin(device->GetStrings(), '|') << " status: "
                                           << dlg->GetStatusBar()->GetStatusText(0) << " visa " << dlg->Libraries().IsVisaAvailable() << " rm " << dlg->Libraries().DefaultRM();
        EXPECT_TRUE(SelectByKeyboard(device, text));
        ASSERT_EQ(device->GetStringSelection(), text);
    }
    void TypeFirmware(const std::string &path)
    {
        dlg->Raise();
        EXPECT_TRUE(TypeInto(firmwareBox, path, false));
        ASSERT_EQ(firmwareBox->GetValue(), path);
    }
    // The lab of the test, reached through the lab's own VISA and legacy
    // driver (loaded here by path, whatever LD_LIBRARY_PATH says).
    virtual void StartLab(const json &devices)
    {
        std::string error;
        ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
        setenv("QVSIM_BUS", (dir / "bus").c_str(), 1);
        PreloadStandInLibraries();
    }
    // Types a host into the manual-add box and clicks "Check and add".
    void AddByHand(const std::string &host)
    {
        dlg->Raise();
        EXPECT_TRUE(TypeInto(hostnameBox, host, false));
        ClickOn(addButton);
    }
    void PressUpdate()
    {
        gaugeAtPress = dlg->Gauge()->GetValue();
        gaugeRecordedAtPress = dlg->gauge.size();
        dlg->controlsEnabled.clear();
        scansAtPress = autoScans;
        ClickOn(updateButton);
    }
    // The window rescans 1.5 s after an update has run; the scan runs whole
    // within the handling of its event, so it is over once counted.
    bool AwaitRescanAfterUpdate() { return AwaitAutoScans(scansAtPress + 1); }
    // Until the sequencer has stopped; the gauge values it showed since the
    // last press of "Update" (each change once, from the value at the press).
    std::vector<int> WaitForUpdateEnd()
    {
        EXPECT_TRUE(PumpEventsUntil(
            [&] { return dlg->Sequencer().State() == ST_UPD_IDLE && !dlg->UpdateTimer().IsRunning(); }))
            << "the update did not end";
        gaugeValues = {gaugeAtPress};
        for (size_t i = gaugeRecordedAtPress; i < dlg->gauge.size(); ++i)
            if (dlg->gauge[i] != gaugeValues.back())
                gaugeValues.push_back(dlg->gauge[i]);
        return gaugeValues;
    }
    wxButton *FindButton(const wxString &label) const
    {
        return dynamic_cast<wxButton *>(wxWindow::FindWindowByLabel(label, dlg));
    }


    // Set by a test class before SetUp: a lab of its own (on its own
    // addresses) instead of the one above, more devices, logging on.
    std::vector<json> labDevices;
    std::vector<json> legacySensors;
    bool logging = false;
    // The gauge's values seen by the last WaitForUpdateEnd.
    std::vector<int> gaugeValues;
    int gaugeAtPress = 0;
    size_t gaugeRecordedAtPress = 0;
    int scansAtPress = 0;

    ScratchDir dir;
    e2e::SimLab lab{dir};
    CRecordingDlg *dlg = nullptr;
    std::string firmware;
    wxChoice *device = nullptr;
    wxComboBox *hostnameBox = nullptr, *firmwareBox = nullptr;
    wxButton *updateButton = nullptr, *addButton = nullptr;
};

