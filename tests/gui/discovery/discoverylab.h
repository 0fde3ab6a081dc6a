// The real main window on a simulated lab of its own: qvsim runs with a bus
// folder inside the test's scratch folder, the stand-in driver libraries are
// the ones the build made, and the window records every status text it shows.
#pragma once

#include "app/appdlg.h"
#include "base/clock.h"
#include "lab.h"
#include "recordingstatusline.h"
#include "scratch.h"
#include "windowfixture.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <wx/choice.h>
#include <wx/weakref.h>

// The controller as the program builds it; the test reads the controls it
// drives and sees every status text on its way to the status bar.
class CDiscoveryWindow : public CAppDlg {
public:
    CDiscoveryWindow();
    using FrameFirmwareUpdater::m_btnAdd;
    using FrameFirmwareUpdater::m_btnScan;
    using FrameFirmwareUpdater::m_btnUpdate;
    using FrameFirmwareUpdater::m_cbFirmware;
    using FrameFirmwareUpdater::m_cbHostname;
    using FrameFirmwareUpdater::m_chDevice;
    using FrameFirmwareUpdater::m_ckIncludeNet;

    CRecordingStatusLine m_statusLine;
    // Stands in for an update that works on a listed record.
    bool updateHoldsList = false;
    // Runs as the window begins to wait for a device's answer.
    std::function<void()> onDeviceWait;

protected:
    IStatusLine *GetStatusLine() override { return &m_statusLine; }
    bool UpdateHoldsDeviceList() override { return updateHoldsList || CAppDlg::UpdateHoldsDeviceList(); }
    void BeginDeviceWait() override
    {
        CAppDlg::BeginDeviceWait();
        if (onDeviceWait)
            onDeviceWait();
    }
};

// One listed entry as the test sees it.
struct ListedDevice {
    std::string text;
    std::string identity;
    tag_eConnection connection;
    std::string address;
    std::string pingHost;
    bool operator==(const ListedDevice &o) const
    {
        return text == o.text && identity == o.identity && connection == o.connection && address == o.address &&
               pingHost == o.pingHost;
    }
};
std::ostream &operator<<(std::ostream &out, const ListedDevice &device);
// The entries a scan must list (over VISA), from the file the environment
// variable `variable` names: one "resource<TAB>identity" a line, in list
// order. Empty when the variable is not set; a malformed line fails the test.
std::vector<ListedDevice> ExpectedListing(const char *variable);

class DiscoveryTest : public testsupport::CWindowFixture {
protected:
    // Starts qvsim on `labJson`; QVSIM_BUS, HOME and TEMP of this process
    // point into the scratch folder.
    void StartLab(const std::string &labJson);
    // Builds the window and waits for the scan that its timer runs after
    // start-up; `beforeScan` sees the window first.
    void OpenWindowAndAwaitFirstScan(const std::function<void(CDiscoveryWindow &)> &beforeScan = {});
    void TearDown() override;

    // Real input: a click in the middle of a control, keys typed into a
    // control given the focus; each waits until the window has taken it.
    void ClickOn(wxWindow *target);
    void TypeInto(wxWindow *target, const std::string &text, bool pressEnter);
    // Clicks "Rescan" and waits until the scan it runs is over.
    void RescanByButton();
    // Waits until `count` scans have started and the last is over.
    bool AwaitScans(int count);

    std::vector<ListedDevice> Listed() const;
    wxString Selected() const { return m_dlg->m_chDevice->GetStringSelection(); }
    bool StatusShown(const wxString &text) const;
    // How often qvsim's device `name` was sent `command`.
    int CommandsSeen(const std::string &name, const std::string &command) const;
    int ConnectionsSeen(const std::string &name) const;
    std::string BusDir() const { return m_lab.Bus(); }

    testsupport::ScratchDir m_dir;
    testsupport::Lab m_lab{m_dir};
    CDiscoveryWindow *m_dlg = nullptr;
    int m_scansStarted = 0;
    // False: the window loads whatever VISA library the loader finds, not
    // the lab's stand-ins (a run under qvsim-usbtmc with libtindra-visa.so).
    bool m_bStandIns = true;
};
