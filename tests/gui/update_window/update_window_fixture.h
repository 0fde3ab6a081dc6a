// The main window built as the program builds it, a simulated lab of its own
// (127.0.71.0/24 and its own bus folder), and the moves a user makes: pick a
// device, type a firmware path, press a button. Boxes are answered through
// the message seam.
#pragma once

#include "app/appdlg.h"
#include "app/dialogs.h"
#include "app/ids.h"
#include "app/logger.h"
#include "app/retcodes.h"
#include "pump.h"
#include "simlab.h"
#include "standins.h"
#include "ui/gauge.h"

#include <gtest/gtest.h>
#include <map>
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

inline json UsbDevice(const std::string &name, const std::string &resource, const std::string &model, json knobs = {})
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
        json devices = {UsbDevice("xld", kUsbXld, "XLD-33"),
            UsbDevice("txerror", kUsbTxError, "XLD-33", {{"error_after_transfer", true}}),
            UsbDevice("locked", kUsbLocked, "XLB-40", {{"legacy_locked", true}}),
            UsbDevice("mismatch", kUsbMismatch, "XLD-33"),
            {{"name", "lan"}, {"kind", "LAN"}, {"address", kLanHost}, {"model", "XLC2-18"}, {"serial", "lan"},
                {"firmware", "1.0.0"}}};
        if (!labDevices.empty())
            devices = labDevices;
        for (const json &sensor : legacySensors)
            devices.push_back(sensor);
        std::string error;
        ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
        setenv("QVSIM_BUS", (dir / "bus").c_str(), 1);
        firmware = e2e::MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0");
        SetMessageBoxSeam(&boxes);
        SetProcessRetCode(RET_NO_UPDATE_STARTED);
        PreloadStandInLibraries();
        dlg = MakeWindow();
        window = dlg;
        dlg->SetTitle("update window test");
        dlg->Move(0, 0);
        dlg->Show();
        dlg->Raise();
        FindControls(dlg);
        ASSERT_TRUE(device && hostnameBox && firmwareBox && updateButton && addButton);
        // The scan 1.5 s after start-up disables the window while it runs and
        // rebuilds the list: the tests begin once it is over.
        ASSERT_TRUE(PumpEventsUntil([&] { return !dlg->m_tmrScan.IsRunning(); }, 10s));
        PumpEventsFor(500ms);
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
        ASSERT_TRUE(WaitUntilListed(text)) << text << " not among: " << wxJoin(device->GetStrings(), '|') << " status: "
                                           << dlg->GetStatusBar()->GetStatusText(0) << " visa " << dlg->m_bVisaAvailable << " rm " << dlg->m_viDefaultRM;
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
        std::vector<int> &values = gaugeValues;
        values.clear();
        statusTexts.clear();
        PumpEventsUntil(
            [&] {
                if (values.empty() || values.back() != dlg->m_pGauge->GetValue())
                    values.push_back(dlg->m_pGauge->GetValue());
                const std::string status = dlg->GetStatusBar()->GetStatusText(0).ToStdString();
                if (statusTexts.empty() || statusTexts.back() != status)
                    statusTexts.push_back(status);
                return dlg->m_eStateUpd == ST_UPD_IDLE && !dlg->m_tmrUpdate.IsRunning();
            },
            limit);
        return values;
    }
    wxButton *FindButton(const wxString &label) const
    {
        return dynamic_cast<wxButton *>(wxWindow::FindWindowByLabel(label, dlg));
    }

    // The window under test; a test class may build a subclass of its own.
    virtual CAppDlg *MakeWindow() { return new CAppDlg(nullptr, logging, false, "", "", ""); }

    // Set by a test class before SetUp: a lab of its own (on its own
    // addresses) instead of the one above, more devices, logging on.
    std::vector<json> labDevices;
    std::vector<json> legacySensors;
    bool logging = false;
    // The status line's texts and the gauge's values seen by the last WaitForUpdateEnd.
    std::vector<std::string> statusTexts;
    std::vector<int> gaugeValues;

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

