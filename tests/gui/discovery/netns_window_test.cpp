// The window's network pass on a test network: run only by
// tests/simlab/netns/netns_discovery_test.sh inside the tool's namespace, with
// the lab's devices in namespaces of their own (never registered with ctest on
// its own: outside the namespace there is nothing to find). QV_NETNS_EXPECTED
// names a file of the entries the scan must list, one "resource<TAB>identity"
// a line, in list order. With QV_NETNS_SCREENSHOT set, the window is shot
// there afterwards, its device list opened (docs/screenshot-netns-scan.sh).
// With QV_NETNS_UPDATE and QV_NETNS_FIRMWARE set, the listed device of that
// resource is then updated with that file, as a user does (the script checks
// what the device received).
#include "base/retcodes.h"
#include "discoverylab.h"
#include "pump.h"
#include "update/sequencer.h"
#include "xwindow.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

namespace {

// Selects `resource`, types the firmware file's path, presses "Update" and
// waits until the update is over.
void UpdateFromTheWindow(CDiscoveryWindow &dlg, const wxString &resource, const std::string &firmware)
{
    ASSERT_TRUE(testsupport::SelectByKeyboard(dlg.m_chDevice, resource)) << resource;
    ASSERT_EQ(dlg.m_chDevice->GetStringSelection(), resource);
    dlg.Raise();
    EXPECT_TRUE(testsupport::TypeInto(dlg.m_cbFirmware, firmware, false));
    ASSERT_EQ(dlg.m_cbFirmware->GetValue(), firmware);
    EXPECT_TRUE(testsupport::ClickOn(dlg.m_btnUpdate));
    EXPECT_TRUE(PumpEventsUntil([&] { return dlg.Sequencer().State() != ST_UPD_IDLE || dlg.UpdateTimer().IsRunning(); }))
        << "the update did not start";
    EXPECT_TRUE(PumpEventsUntil([&] { return dlg.Sequencer().State() == ST_UPD_IDLE && !dlg.UpdateTimer().IsRunning(); }))
        << "the update did not end";
}

void ShootTheOpenedList(CDiscoveryWindow &dlg, const char *path);

} // namespace

TEST_F(DiscoveryTest, NetworkPassListsTheDiscoveredDevicesOfSupportedFamilies)
{
    const std::vector<ListedDevice> expected = ExpectedListing("QV_NETNS_EXPECTED");
    ASSERT_FALSE(expected.empty()) << "run by netns_discovery_test.sh inside the tool's namespace";

    m_dir.ApplyIsolatedEnv();
    OpenWindowAndAwaitFirstScan();
    ASSERT_TRUE(m_dlg->Libraries().IsVisaAvailable()) << "no VISA library loaded";
    EXPECT_TRUE(Listed().empty()) << "the start-up scan has no network pass";
    ClickOn(m_dlg->m_ckIncludeNet);
    ASSERT_TRUE(m_dlg->m_ckIncludeNet->GetValue());
    RescanByButton();
    EXPECT_EQ(Listed(), expected);

    const char *screenshot = std::getenv("QV_NETNS_SCREENSHOT");
    if (screenshot && *screenshot)
        ShootTheOpenedList(*m_dlg, screenshot);

    const char *update = std::getenv("QV_NETNS_UPDATE");
    const char *firmware = std::getenv("QV_NETNS_FIRMWARE");
    if (update && *update && firmware && *firmware) {
        UpdateFromTheWindow(*m_dlg, update, firmware);
        EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS) << "status: " << m_dlg->GetStatusBar()->GetStatusText(0);
    }
}

namespace {

// The window shot at `path`, its device list opened.
void ShootTheOpenedList(CDiscoveryWindow &dlg, const char *path)
{
    // The opened list lies over the window: it is drawn once the screen there changed.
    const wxRect area = dlg.GetScreenRect();
    const auto closed = testsupport::ReadScreen(area.x, area.y, area.width, area.height);
    EXPECT_TRUE(testsupport::ClickOn(dlg.m_chDevice));
    EXPECT_TRUE(PumpEventsUntil([&] {
        return testsupport::PopupShown() &&
               testsupport::ReadScreen(area.x, area.y, area.width, area.height) != closed;
    }));
    const std::string command = "import -window root -crop " + std::to_string(area.width) + "x" +
                                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                                std::to_string(area.y) + " +repage '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    wxUIActionSimulator().Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpEventsUntil([] { return !testsupport::PopupShown(); }));
}

} // namespace
