#include "ui/busyframe.h"

#include <algorithm>
#include <memory>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace {
const char kInfoFrameTitle[] = "Busy";
// The text gets at least this much room, and this margin around it.
constexpr int kMinTextWidth = 340;
constexpr int kMinTextHeight = 40;
constexpr int kMarginWidth = 60;
constexpr int kMarginHeight = 40;
// The longest the window waits for the display to draw it: far longer than a
// desktop takes, short enough for a display that never draws it.
constexpr long kPaintWaitMs = 500;
// The display's answer to a new window takes well under a millisecond
// locally: looking this often keeps the wait close to it.
constexpr unsigned long kPaintPollMs = 1;
} // namespace

MiscInfoFrame::MiscInfoFrame(wxWindow *parent, const wxString &message)
    : wxFrame(parent, wxID_ANY, kInfoFrameTitle, wxDefaultPosition, wxDefaultSize,
          wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW)
{
    m_pPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    m_pText = new wxStaticText(m_pPanel, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0);
    m_pPanel->SetCursor(*wxHOURGLASS_CURSOR);
    m_pText->SetCursor(*wxHOURGLASS_CURSOR);
    m_pPanel->Bind(wxEVT_PAINT, [this](wxPaintEvent &) {
        wxPaintDC dc(m_pPanel);
        m_bPainted = true;
    });
    UpdateMessage(message);
}

wxSize MiscInfoFrame::ClientSizeForText(const wxSize &textSize)
{
    return wxSize(std::max(textSize.x, kMinTextWidth) + kMarginWidth,
        std::max(textSize.y, kMinTextHeight) + kMarginHeight);
}

void MiscInfoFrame::UpdateMessage(const wxString &message)
{
    if (!m_pPanel || !m_pText)
        return;
    m_pText->SetLabel(message);
    const wxSize textSize = m_pText->GetBestSize();
    SetClientSize(ClientSizeForText(textSize));
    const wxSize client = GetClientSize();
    m_pPanel->SetSize(client);
    m_pText->SetSize((client.x - textSize.x) / 2, (client.y - textSize.y) / 2, textSize.x, textSize.y);
    Centre(wxBOTH);
    // A new text while the caller blocks must reach the screen as well.
    if (IsShown())
        WaitForPaint();
}

void MiscInfoFrame::ShowNow()
{
    Raise();
    Show();
    WaitForPaint();
}

// GTK draws a window only while its events run, and a new top-level window
// not before the display server has mapped it: painting at once is not
// enough. So the user-interface events alone (map, size, paint) run here until
// this window has been painted. Input, timers and queued events wait for the
// caller's own loop, and the other windows are disabled meanwhile, so no
// handler of the caller runs in between; a guard made while another waits
// here does not wait again.
void MiscInfoFrame::WaitForPaint()
{
    static bool s_bWaiting = false;
    if (s_bWaiting)
        return;
    s_bWaiting = true;
    // Painted in the toolkit's own cycle, after the label has been moved
    // and sized: a paint forced at once would still show the old layout.
    m_bPainted = false;
    Refresh(true);
    RunUiEventsUntilPainted();
    s_bWaiting = false;
}

void MiscInfoFrame::ShowWhileEventsRun()
{
    m_bPainted = false;
    Raise();
    Show();
}

void MiscInfoFrame::AwaitFirstPaint()
{
    if (!m_bPainted)
        RunUiEventsUntilPainted();
}

void MiscInfoFrame::RunUiEventsUntilPainted()
{
    {
        // Before the program's main loop runs (and in tests) there is no
        // active loop to yield in: a loop of our own stands in.
        wxGUIEventLoop ownLoop;
        std::unique_ptr<wxEventLoopActivator> activate;
        if (!wxEventLoopBase::GetActive())
            activate = std::make_unique<wxEventLoopActivator>(&ownLoop);
        wxWindowDisabler others(this);
        // The toolkit's clock, not the controller's: a test's fake clock must
        // not keep this wait from ending.
        const wxLongLong deadline = wxGetLocalTimeMillis() + kPaintWaitMs;
        while (!m_bPainted && wxGetLocalTimeMillis() < deadline) {
            wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI);
            if (!m_bPainted)
                wxMilliSleep(kPaintPollMs);
        }
    }
    // Hand what was drawn to the display server now.
    Update();
}

MiscBusyFrame::MiscBusyFrame(const wxString &message, wxWindow *parent, bool untilPainted)
{
    wxBeginBusyCursor(wxHOURGLASS_CURSOR);
    m_pBusyCursor = new BusyCursorToken;

    m_pInfoFrame = new MiscInfoFrame(parent, message);
    if (parent && parent->HasFlag(wxSTAY_ON_TOP))
        m_pInfoFrame->SetWindowStyleFlag(m_pInfoFrame->GetWindowStyleFlag() | wxSTAY_ON_TOP);
    // The caller blocks without processing events next: the text (laid out
    // by the constructor) must be on the screen before this returns. One
    // wait for one paint: a show and a second wait would only add to it.
    if (untilPainted)
        m_pInfoFrame->ShowNow();
    else
        m_pInfoFrame->ShowWhileEventsRun();
}

void MiscBusyFrame::AwaitShown()
{
    if (m_pInfoFrame)
        m_pInfoFrame->AwaitFirstPaint();
}

MiscBusyFrame::~MiscBusyFrame()
{
    if (m_pInfoFrame) {
        m_pInfoFrame->Hide();
        m_pInfoFrame->Close();
        m_pInfoFrame = nullptr;
    }
    if (m_pBusyCursor) {
        wxEndBusyCursor();
        delete m_pBusyCursor;
        m_pBusyCursor = nullptr;
    }
}
