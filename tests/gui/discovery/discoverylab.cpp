/*
 * Gives the discovery tests their window and the means to drive and read it. Both scan triggers
 * are counted before OnScan runs, and a scan is awaited by pumping events until that count is
 * reached. The listed entries, the status texts and the lab's event log are then read back for
 * assertions. StartLab points this process at the lab before starting it. TearDown runs the window
 * fixture's teardown before it stops the lab.
 */
#include "discoverylab.h"

#include "base/dialogs.h"
#include "base/ids.h"
#include "base/logger.h"
#include "pump.h"
#include "standins.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

using namespace std::chrono_literals;
using namespace testsupport;

// m_statusLine is built from the base's m_statusBar. This works because base classes are
// constructed before members.
CDiscoveryWindow::CDiscoveryWindow()
    : CAppDlg(nullptr, false, false, "", "", "")
    , m_statusLine(m_statusBar)
{
}

std::vector<ListedDevice> ExpectedListing(const char *variable)
{
    std::vector<ListedDevice> expected;
    const char *file = std::getenv(variable);
    // An unset or empty variable gives an empty list. The network test takes that to mean it is
    // not running in its namespace.
    if (!file || !*file)
        return expected;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // The line splits at its first tab only, so later tabs stay in the identity. For example,
        // "USB0::X\tA,B" gives text "USB0::X" and identity "A,B".
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "not \"resource<TAB>identity\": " << line;
            continue;
        }
        expected.push_back({line.substr(0, tab), line.substr(tab + 1), CONN_VISA, "", ""});
    }
    return expected;
}

std::ostream &operator<<(std::ostream &out, const ListedDevice &device)
{
    return out << "{" << device.text << " | " << device.identity << " | kind " << device.connection << " | "
               << device.address << " | " << device.pingHost << "}";
}

void DiscoveryTest::StartLab(const std::string &labJson)
{
    m_lab.UseFromThisProcess();
    std::string error;
    ASSERT_TRUE(m_lab.Start(nlohmann::json::parse(labJson), error)) << error;
}

void DiscoveryTest::OpenWindowAndAwaitFirstScan(const std::function<void(CDiscoveryWindow &)> &beforeScan)
{
    if (m_bStandIns)
        PreloadStandInLibraries();
    m_dlg = new CDiscoveryWindow;
    // Counted before OnScan runs: the timer's event reaches the frame, the
    // button's stops at the button, where the layout bound OnScan.
    const auto countScan = [this](wxCommandEvent &event) {
        ++m_scansStarted;
        // Skip passes the event on to OnScan. Without it, the scan counted here would never run.
        event.Skip();
    };
    m_dlg->Bind(wxEVT_BUTTON, countScan, ID_AUTOSCAN);
    m_dlg->m_btnScan->Bind(wxEVT_BUTTON, countScan);
    if (beforeScan)
        beforeScan(*m_dlg);
    ShowWindow(m_dlg, "discovery test window", wxPoint(0, 0));
    // Pumping ends without the count only when its wait gives up, and that fails the setup.
    ASSERT_TRUE(AwaitScans(1)) << "the start-up scan did not run";
}

void DiscoveryTest::TearDown()
{
    CWindowFixture::TearDown();
    m_lab.Stop();
}

void DiscoveryTest::ClickOn(wxWindow *target)
{
    EXPECT_TRUE(testsupport::ClickOn(target)) << "the click on " << target->GetLabel() << " was not taken";
}

void DiscoveryTest::TypeInto(wxWindow *target, const std::string &text, bool pressEnter)
{
    EXPECT_TRUE(testsupport::FocusOn(target));
    EXPECT_TRUE(testsupport::TypeIntoFocus(target, text, pressEnter)) << text;
}

void DiscoveryTest::RescanByButton()
{
    // The wait is for one more scan than had started before the click, so earlier scans cannot
    // satisfy it.
    const int before = m_scansStarted;
    ClickOn(m_dlg->m_btnScan);
    ASSERT_TRUE(AwaitScans(before + 1)) << "the click on Rescan ran no scan";
}

bool DiscoveryTest::AwaitScans(int count)
{
    // A scan runs inside the dispatch of its event: once the count is
    // reached here, that scan is over.
    return PumpEventsUntil([&] { return m_scansStarted >= count; });
}

std::vector<ListedDevice> DiscoveryTest::Listed() const
{
    std::vector<ListedDevice> out;
    wxChoice *choice = m_dlg->m_chDevice;
    for (unsigned int i = 0; i < choice->GetCount(); ++i) {
        // An entry without a CDeviceInfo record is reported and left out, so the result can be
        // shorter than the control's list.
        auto *record = dynamic_cast<CDeviceInfo *>(choice->GetClientObject(i));
        if (!record) {
            ADD_FAILURE() << "entry " << i << " carries no record";
            continue;
        }
        // The visible text must match the record's resource, because the returned entry's text
        // comes from the record alone.
        EXPECT_EQ(choice->GetString(i), record->m_strResource);
        out.push_back({record->m_strResource.ToStdString(), record->m_strIdentity.ToStdString(),
            record->m_eConnection, record->m_strAddress.ToStdString(), record->m_strPingHost.ToStdString()});
    }
    return out;
}

bool DiscoveryTest::StatusShown(const wxString &text) const
{
    for (const wxString &shown : m_dlg->m_statusLine.shown)
        if (shown == text)
            return true;
    return false;
}

int DiscoveryTest::CommandsSeen(const std::string &name, const std::string &command) const
{
    int count = 0;
    for (const auto &event : m_lab.EventsOf(name, "command"))
        count += event.value("text", "") == command;
    return count;
}

int DiscoveryTest::ConnectionsSeen(const std::string &name) const
{
    return m_lab.Log().Count(name, "connection_opened");
}
