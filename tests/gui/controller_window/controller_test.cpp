// The real main window, built by the controller as the program builds it, on
// the suite's display. Input comes as real mouse events.
#include "app/appdlg.h"
#include "base/dialogs.h"
#include "base/ids.h"
#include "base/logger.h"
#include "fakeclock.h"
#include "scratch.h"
#include "windowfixture.h"
#include "ui/gauge.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

// Any box the window asks for is answered "No" and recorded; none may appear here.
class ControllerWindowTest : public CWindowFixture {
protected:
    void SetUp() override
    {
        CWindowFixture::SetUp();
        boxes.answer = wxNO;
        dir.ApplyIsolatedEnv();
        dlg = new CAppDlg(nullptr, false, false, "", "", "");
        // Other tests find the program's window by its title; this one must
        // not be taken for it.
        builtTitle = dlg->GetTitle();
        // The suite shares one display: the program's own windows open centred,
        // so this one keeps to the top-left corner, out of their way (and of
        // the clicks other tests aim at them).
        ShowWindow(dlg, "controller test window", wxPoint(0, 0));
    }
    void TearDown() override
    {
        CWindowFixture::TearDown();
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].Line();
    }
    template <class T> T *Labelled(const wxString &label) const
    {
        return dynamic_cast<T *>(wxWindow::FindWindowByLabel(label, dlg));
    }

    ScratchDir dir;
    CAppDlg *dlg = nullptr;
    wxString builtTitle;
};

} // namespace

TEST_F(ControllerWindowTest, WindowShowsTheFinishedLook)
{
    EXPECT_EQ(builtTitle, "Firmware Update");
    EXPECT_EQ(dlg->GetSize(), wxSize(901, 352));
    EXPECT_FALSE(dlg->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(dlg->HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(dlg->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_NE(Labelled<wxStaticText>("Tindra  V1.33.1.0"), nullptr);
    EXPECT_EQ(Labelled<wxStaticText>("Prg.-Version"), nullptr);

    wxStatusBar *bar = dlg->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetName(), "status_line");
    EXPECT_EQ(bar->GetFieldsCount(), 1);
    EXPECT_EQ(bar->GetStatusText(0), "");

    for (const char *label : {"Device", "Identification", "Firmware", "Hostname, IP address or serial port"}) {
        wxStaticText *text = Labelled<wxStaticText>(label);
        ASSERT_NE(text, nullptr) << label;
        EXPECT_EQ(text->GetForegroundColour(), *wxWHITE) << label;
        EXPECT_EQ(text->GetFont().GetWeight(), wxFONTWEIGHT_BOLD) << label;
    }
    for (const char *label : {"Check and add", "...", "Update", "Rescan", "Close"}) {
        wxButton *button = Labelled<wxButton>(label);
        ASSERT_NE(button, nullptr) << label;
        EXPECT_EQ(button->GetBackgroundColour(), wxColour(3, 120, 172)) << label;
        EXPECT_EQ(button->GetForegroundColour(), *wxWHITE) << label;
    }
    wxWindow *box = dlg->FindWindow(ID_GROUPBOX);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetFont().GetStyle(), wxFONTSTYLE_ITALIC);

    ASSERT_NE(dlg->Gauge(), nullptr);
    EXPECT_EQ(static_cast<wxWindow *>(dlg->Gauge()), dlg->FindWindow(ID_GAUGE));
    EXPECT_EQ(dlg->Gauge()->GetSize(), wxSize(647, 16));
    EXPECT_EQ(dlg->Gauge()->GetBorderColour(), *wxWHITE);
    EXPECT_EQ(dlg->Gauge()->GetForegroundColour(), wxColour(3, 120, 172));

    // The logo shows the white picture fitted into 64 x 64, and the window has an icon.
    wxStaticBitmap *logo = nullptr;
    for (wxWindow *child : dlg->GetChildren().front()->GetChildren())
        if ((logo = dynamic_cast<wxStaticBitmap *>(child)))
            break;
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->GetBitmap().IsOk());
    EXPECT_EQ(logo->GetBitmap().GetSize(), wxSize(64, 64));
    ASSERT_EQ(dlg->GetIcons().GetIconCount(), 1u);
    EXPECT_EQ(dlg->GetIcons().GetIconByIndex(0).GetSize(), wxSize(128, 128));
}

TEST_F(ControllerWindowTest, WithoutVisaTheNetworkScanOptionIsHidden)
{
    ASSERT_FALSE(dlg->Libraries().IsVisaAvailable()) << "this test needs a build without a loadable VISA library";
    wxCheckBox *includeNet = Labelled<wxCheckBox>("Including VISA network devices");
    wxStaticText *hint = Labelled<wxStaticText>("Hint: Scanning the network may take a long time.");
    ASSERT_NE(includeNet, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(includeNet->IsShown());
    EXPECT_FALSE(includeNet->GetValue());
    EXPECT_FALSE(hint->IsShown());
}

TEST_F(ControllerWindowTest, ScanTimerPostsAutoScanAfterStartUp)
{
    EXPECT_EQ(dlg->ScanTimer().GetId(), ID_TIMER_SCAN);
    EXPECT_EQ(dlg->ScanTimer().GetInterval(), 1500);
    EXPECT_TRUE(dlg->ScanTimer().IsOneShot());

    // The timer fires 1.5 s after construction.
    EXPECT_TRUE(AwaitAutoScans(1));
    // Once fired, a one-shot timer is stopped: it can post no second scan.
    EXPECT_FALSE(dlg->ScanTimer().IsRunning()) << "the scan timer is a one-shot";
    PumpPendingEvents();
    EXPECT_EQ(autoScans, 1) << "the scan timer is a one-shot";
}

TEST_F(ControllerWindowTest, ErrorStatusBlinksSevenWaitsAndKeepsTheText)
{
    CFakeClock clock;
    SetClock(&clock);
    wxStatusBar *bar = dlg->GetStatusBar();
    const wxColour before = bar->GetBackgroundColour();

    const struct {
        const char *text;
        size_t sleeps;
    } cases[] = {
        {"Connection Error", 7},
        {"error 5", 7},
        {"Err", 0},
        {"Erro", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        bar->SetStatusText("previous", 0);
        clock.sleeps.clear();
        EXPECT_TRUE(dlg->SETSTATUS(c.text));
        EXPECT_EQ(bar->GetStatusText(0), c.text);
        EXPECT_EQ(clock.sleeps.size(), c.sleeps);
        for (unsigned long ms : clock.sleeps)
            EXPECT_EQ(ms, 200u);
        EXPECT_EQ(bar->GetBackgroundColour(), before);
    }
}

TEST_F(ControllerWindowTest, CloseButtonDestroysTheWindow)
{
    wxButton *close = Labelled<wxButton>("Close");
    ASSERT_NE(close, nullptr);
    // The only test here that clicks: its window goes to the bottom-right
    // corner, where no other test's window lies, so the click cannot land
    // on a neighbour.
    const wxSize screen = wxGetDisplaySize();
    const wxPoint corner(screen.x - dlg->GetSize().x, screen.y - dlg->GetSize().y);
    dlg->Move(corner);
    dlg->Raise();
    ASSERT_TRUE(PumpEventsUntil([&] { return dlg->GetScreenPosition() == corner; }));
    EXPECT_TRUE(ClickOn(close));
    EXPECT_TRUE(PumpEventsUntil([&] { return !window; })) << "the window is still there after Close";
}

TEST(ControllerSilent, FrameIsBuiltButStatusGoesToTheLog)
{
    ScratchDir dir;
    dir.ApplyIsolatedEnv();
    const std::string firmware = dir / "XLD-33_2.0.0.qvu";
    WriteFile(firmware, "PK");
    CAppDlg *dlg = new CAppDlg(nullptr, true, true, "USB0::0x3E71::0x0123::1::INSTR", firmware, "");
    wxWeakRef<wxFrame> window(dlg);
    dlg->SetStatusText("untouched", 0);
    EXPECT_TRUE(dlg->SETSTATUS("Connection Error"));
    EXPECT_EQ(dlg->GetStatusBar()->GetStatusText(0), "untouched");
    EXPECT_FALSE(dlg->IsShown());
    dlg->Destroy();
    PumpEventsUntil([&] { return !window; });

    const std::string path(CWylLogger::LogFilePath().utf8_str());
    CWylLogger::Close();
    const std::string log = ReadFile(path);
    EXPECT_NE(log.find("SETSTATUS"), std::string::npos) << log;
    EXPECT_NE(log.find("Connection Error"), std::string::npos) << log;
    EXPECT_NE(log.find("SilentMode: Firmware = '" + firmware + "'"), std::string::npos) << log;
}
