#include "buildtree.h"
#include "ui/busyframe.h"
#include "pump.h"
#include "xwindow.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <cstdlib>

using namespace std::chrono_literals;
using testsupport::ReadScreen;

namespace {

// What the display shows of one window, read while its owner is blocked.
struct ScreenArea {
    wxRect rect;
    std::vector<std::uint32_t> pixels;

    explicit ScreenArea(const wxRect &r) : rect(r), pixels(ReadScreen(r.x, r.y, r.width, r.height)) {}
    wxColour At(const wxPoint &screenPoint) const
    {
        const std::uint32_t rgb = pixels[(screenPoint.y - rect.y) * rect.width + (screenPoint.x - rect.x)];
        return wxColour((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    }
    void SaveAs(const std::string &path) const
    {
        wxImage image(rect.width, rect.height);
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const wxColour c = At(rect.GetTopLeft() + wxPoint(x, y));
                image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
            }
        image.SaveFile(path, wxBITMAP_TYPE_PNG);
    }
};

bool Near(const wxColour &a, const wxColour &b, int tolerance)
{
    return std::abs(a.Red() - b.Red()) <= tolerance && std::abs(a.Green() - b.Green()) <= tolerance &&
        std::abs(a.Blue() - b.Blue()) <= tolerance;
}

// The info window as the screen shows it: the panel's colour all round the
// label, and inside the label's box enough pixels far from that colour to be
// the letters of the message.
void ExpectTextOnScreen(MiscInfoFrame *frame, const std::string &keepAs)
{
    const wxRect panel = frame->m_pPanel->GetScreenRect();
    const wxRect label = frame->m_pText->GetScreenRect();
    const ScreenArea screen(panel);
    ASSERT_EQ(screen.pixels.size(), size_t(panel.width) * panel.height) << "the window lies off the screen";
    screen.SaveAs(keepAs);

    const wxColour background = frame->m_pPanel->GetBackgroundColour();
    int margin = 0, marginAsPanel = 0, ink = 0;
    for (int y = panel.y; y < panel.GetBottom(); ++y)
        for (int x = panel.x; x < panel.GetRight(); ++x) {
            const wxColour c = screen.At({x, y});
            if (label.Contains(x, y)) {
                ink += !Near(c, background, 96);
            } else {
                ++margin;
                marginAsPanel += Near(c, background, 8);
            }
        }
    EXPECT_EQ(marginAsPanel, margin) << "the panel is not painted; picture in " << keepAs;
    EXPECT_GE(ink, 30) << "no text in the label's box; picture in " << keepAs;
}

} // namespace

TEST(InfoWindowSize, AtLeast400x80ElseTextPlusMargin)
{
    const struct {
        wxSize text, client;
    } cases[] = {
        {{10, 10}, {400, 80}},
        {{500, 20}, {560, 80}},
        {{340, 40}, {400, 80}},
        {{341, 41}, {401, 81}},
        {{200, 90}, {400, 130}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MiscInfoFrame::ClientSizeForText(c.text), c.client) << c.text.x << "x" << c.text.y;
}

// Real windows, real text metrics: a short and a long message.
TEST(InfoWindow, ClientSizeFitsTheMessageWithTheTextCentred)
{
    const wxString messages[] = {
        "Busy",
        "Scanning for supported Q&&V instruments ... this message is long enough to be wider than the minimum",
    };
    for (const wxString &message : messages) {
        SCOPED_TRACE(message);
        MiscInfoFrame *frame = new MiscInfoFrame(nullptr, message);
        const wxSize text = frame->m_pText->GetBestSize();
        const wxSize client = frame->GetClientSize();
        EXPECT_EQ(client, wxSize(std::max(text.x, 340) + 60, std::max(text.y, 40) + 40));
        EXPECT_EQ(frame->m_pPanel->GetSize(), client);
        const wxPoint at = frame->m_pText->GetPosition();
        EXPECT_EQ(at.x, (client.x - text.x) / 2);
        EXPECT_EQ(at.y, (client.y - text.y) / 2);
        EXPECT_FALSE(frame->IsShown());
        frame->Destroy();
    }
    EXPECT_EQ(MiscInfoFrame(nullptr, "Busy").GetClientSize(), wxSize(400, 80));
}

// The caller blocks the user-interface thread right after making the guard:
// from then on no event runs here, so what the screen shows now is all the
// user gets to see.
TEST(BusyGuard, TextIsOnTheScreenBeforeTheCallerBlocks)
{
    // The suite's display is shared: a parent in the bottom-left corner, where
    // no other test puts a window, keeps the busy window clear of them.
    const wxSize screen = wxGetDisplaySize();
    wxFrame *parent = new wxFrame(nullptr, wxID_ANY, "busy parent", wxPoint(0, screen.y - 200), wxSize(600, 200));
    {
        MiscBusyFrame guard("Scanning for supported Q&&V instruments ...", parent);
        ExpectTextOnScreen(guard.m_pInfoFrame, testsupport::InBuildTree("screenshots/busy-window.png"));
        // A shorter text while still blocked: the old one must not linger
        // in what is now margin.
        guard.m_pInfoFrame->UpdateMessage("Busy");
        ExpectTextOnScreen(guard.m_pInfoFrame, testsupport::InBuildTree("screenshots/busy-window-updated.png"));
    }
    wxWeakRef<wxFrame> gone(parent);
    parent->Destroy();
    EXPECT_TRUE(PumpEventsUntil([&] { return !gone; }));
}

TEST(BusyGuard, NestsTheBusyCursorAndClosesItsWindow)
{
    ASSERT_FALSE(wxIsBusy());
    wxWeakRef<MiscInfoFrame> outerWindow;
    {
        MiscBusyFrame outer("Busy", nullptr);
        outerWindow = outer.m_pInfoFrame;
        EXPECT_TRUE(wxIsBusy());
        {
            MiscBusyFrame inner("Still busy", nullptr);
            EXPECT_TRUE(wxIsBusy());
        }
        EXPECT_TRUE(wxIsBusy()) << "the inner guard must not end the outer one's cursor";
    }
    EXPECT_FALSE(wxIsBusy());
    // The window closes by destroying itself at the next idle time.
    EXPECT_TRUE(PumpEventsUntil([&] { return !outerWindow; }));
}

TEST(BusyGuard, InheritsStayOnTopFromItsParent)
{
    wxFrame *onTop = new wxFrame(nullptr, wxID_ANY, "parent", wxDefaultPosition, wxDefaultSize,
        wxDEFAULT_FRAME_STYLE | wxSTAY_ON_TOP);
    wxFrame *plain = new wxFrame(nullptr, wxID_ANY, "parent");
    {
        MiscBusyFrame guard("Busy", onTop);
        EXPECT_TRUE(guard.m_pInfoFrame->HasFlag(wxSTAY_ON_TOP));
        EXPECT_EQ(guard.m_pInfoFrame->GetParent(), onTop);
    }
    {
        MiscBusyFrame guard("Busy", plain);
        EXPECT_FALSE(guard.m_pInfoFrame->HasFlag(wxSTAY_ON_TOP));
    }
    wxWeakRef<wxFrame> onTopGone(onTop), plainGone(plain);
    onTop->Destroy();
    plain->Destroy();
    EXPECT_TRUE(PumpEventsUntil([&] { return !onTopGone && !plainGone; }));
}
