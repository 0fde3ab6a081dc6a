#include "ui/busyframe.h"
#include "pump.h"

#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/weakref.h>

using namespace std::chrono_literals;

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

TEST(BusyGuard, ShowsItsWindowAndNestsTheBusyCursor)
{
    ASSERT_FALSE(wxIsBusy());
    wxWeakRef<MiscInfoFrame> outerWindow;
    {
        MiscBusyFrame outer("Busy", nullptr);
        outerWindow = outer.m_pInfoFrame;
        EXPECT_TRUE(wxIsBusy());
        EXPECT_TRUE(outer.m_pInfoFrame->IsShown());
        {
            MiscBusyFrame inner("Still busy", nullptr);
            EXPECT_TRUE(wxIsBusy());
        }
        EXPECT_TRUE(wxIsBusy()) << "the inner guard must not end the outer one's cursor";
    }
    EXPECT_FALSE(wxIsBusy());
    // The window closes by destroying itself at the next idle time.
    EXPECT_TRUE(PumpEventsUntil([&] { return !outerWindow; }, 5s));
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
    onTop->Destroy();
    plain->Destroy();
    PumpEventsFor(100ms);
}
