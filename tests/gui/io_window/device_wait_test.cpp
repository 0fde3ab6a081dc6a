// The window's part of the instrument I/O: while a device answer is awaited
// its windows are disabled under a busy cursor, and a host being tried shows
// a notice window.
#include "app/appdlg.h"
#include "base/dialogs.h"
#include "base/logger.h"
#include "iofakes.h"
#include "scratch.h"
#include "windowfixture.h"

#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

size_t ShownWindows()
{
    size_t shown = 0;
    for (const wxWindow *window : wxTopLevelWindows)
        shown += window->IsShown() ? 1 : 0;
    return shown;
}

// Looks at the windows while the lookup runs, that is while the host is tried.
class WatchingResolver : public CTableResolver {
public:
    wxString LookUpIPv4(const wxString &host) override
    {
        windowsDuringLookup.push_back(ShownWindows());
        return CTableResolver::LookUpIPv4(host);
    }
    std::vector<size_t> windowsDuringLookup;
};

class DeviceWaitWindowTest : public CWindowFixture {
protected:
    void SetUp() override
    {
        CWindowFixture::SetUp();
        dir.ApplyIsolatedEnv();
        dlg = new CAppDlg(nullptr, false, false, "", "", "");
        ShowWindow(dlg, "device wait test window", wxPoint(0, 0));
    }
    void TearDown() override
    {
        SetHostResolver(nullptr);
        CWindowFixture::TearDown();
    }

    ScratchDir dir;
    CAppDlg *dlg = nullptr;
};

} // namespace

TEST_F(DeviceWaitWindowTest, WindowIsDisabledUnderABusyCursorWhileAnAnswerIsAwaited)
{
    bool ran = false, enabledDuring = true, busyDuring = false;
    dlg->Bind(wxEVT_THREAD, [&](wxThreadEvent &) {
        ran = true;
        enabledDuring = dlg->IsEnabled();
        busyDuring = wxIsBusy();
    });
    // Runs inside the wait, as a timer event would.
    wxQueueEvent(dlg, new wxThreadEvent);
    EXPECT_FALSE(dlg->UpdateChannel().WaitRxCompleteLineWithTimeout(CONN_UNDEF, 300));
    ASSERT_TRUE(ran);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(busyDuring);
    EXPECT_TRUE(dlg->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
}

TEST_F(DeviceWaitWindowTest, HostBeingTriedShowsANoticeAndAnUnresolvableOneABox)
{
    WatchingResolver resolver;
    SetHostResolver(&resolver);
    const size_t windowsBefore = ShownWindows();
    wxString host = "no-such-device";
    EXPECT_EQ(dlg->HostNames().GetIPFromHostname(host, true), "");
    EXPECT_EQ(host, "");
    EXPECT_EQ(resolver.windowsDuringLookup, (std::vector<size_t>{windowsBefore + 1, windowsBefore + 1}));
    EXPECT_EQ(dlg->GetStatusBar()->GetStatusText(0), "Trying to reach host 'no-such-device.local' ...");

    EXPECT_FALSE(dlg->UpdateChannel().OpenCommunication(CONN_RAW, "no-such-device"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "Invalid Hostname");
}
