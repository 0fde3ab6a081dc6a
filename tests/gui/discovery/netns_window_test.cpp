// The window's network pass on a test network: run only by
// tests/simlab/netns/netns_discovery_test.sh inside the tool's namespace, with
// the lab's devices in namespaces of their own (never registered with ctest on
// its own: outside the namespace there is nothing to find). QV_NETNS_EXPECTED
// names a file of the entries the scan must list, one "resource<TAB>identity"
// a line, in list order. With QV_NETNS_SCREENSHOT set, the window is shot
// there afterwards, its device list opened (docs/screenshot-netns-scan.sh).
#include "discoverylab.h"
#include "pump.h"
#include "xwindow.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/uiaction.h>



TEST_F(DiscoveryTest, NetworkPassListsTheDiscoveredDevicesOfSupportedFamilies)
{
    const char *expectedFile = std::getenv("QV_NETNS_EXPECTED");
    ASSERT_TRUE(expectedFile && *expectedFile) << "run by netns_discovery_test.sh inside the tool's namespace";
    std::vector<ListedDevice> expected;
    std::ifstream in(expectedFile);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        expected.push_back({line.substr(0, tab), line.substr(tab + 1), CONN_VISA, "", ""});
    }
    ASSERT_FALSE(expected.empty());

    m_dir.ApplyIsolatedEnv();
    OpenWindowAndAwaitFirstScan();
    ASSERT_TRUE(m_dlg->Libraries().IsVisaAvailable()) << "no VISA library loaded";
    EXPECT_TRUE(Listed().empty()) << "the start-up scan has no network pass";
    ClickOn(m_dlg->m_ckIncludeNet);
    ASSERT_TRUE(m_dlg->m_ckIncludeNet->GetValue());
    RescanByButton();
    EXPECT_EQ(Listed(), expected);

    const char *screenshot = std::getenv("QV_NETNS_SCREENSHOT");
    if (!screenshot || !*screenshot)
        return;
    // The opened list lies over the window: it is drawn once the screen there changed.
    const wxRect area = m_dlg->GetScreenRect();
    const auto closed = testsupport::ReadScreen(area.x, area.y, area.width, area.height);
    ClickOn(m_dlg->m_chDevice);
    EXPECT_TRUE(PumpEventsUntil([&] {
        return testsupport::PopupShown() &&
               testsupport::ReadScreen(area.x, area.y, area.width, area.height) != closed;
    }));
    const std::string command = "import -window root -crop " + std::to_string(area.width) + "x" +
                                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                                std::to_string(area.y) + " +repage '" + screenshot + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    wxUIActionSimulator().Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpEventsUntil([] { return !testsupport::PopupShown(); }));
}
