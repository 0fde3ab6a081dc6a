#include "ui/busyframe.h"

#include <algorithm>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {
const char kInfoFrameTitle[] = "Busy";
// The text gets at least this much room, and this margin around it.
constexpr int kMinTextWidth = 340;
constexpr int kMinTextHeight = 40;
constexpr int kMarginWidth = 60;
constexpr int kMarginHeight = 40;
} // namespace

MiscInfoFrame::MiscInfoFrame(wxWindow *parent, const wxString &message)
    : wxFrame(parent, wxID_ANY, kInfoFrameTitle, wxDefaultPosition, wxDefaultSize,
          wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW)
{
    m_pPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    m_pText = new wxStaticText(m_pPanel, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0);
    m_pPanel->SetCursor(*wxHOURGLASS_CURSOR);
    m_pText->SetCursor(*wxHOURGLASS_CURSOR);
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
}

MiscBusyFrame::MiscBusyFrame(const wxString &message, wxWindow *parent)
{
    wxBeginBusyCursor(wxHOURGLASS_CURSOR);
    m_pBusyCursor = new BusyCursorToken;

    m_pInfoFrame = new MiscInfoFrame(parent, message);
    if (parent && parent->HasFlag(wxSTAY_ON_TOP))
        m_pInfoFrame->SetWindowStyleFlag(m_pInfoFrame->GetWindowStyleFlag() | wxSTAY_ON_TOP);
    m_pInfoFrame->Show();

    // The caller blocks without processing events next: paint now or never.
    m_pInfoFrame->UpdateMessage(message);
    m_pInfoFrame->Raise();
    m_pInfoFrame->Show();
    m_pInfoFrame->Refresh(true);
    m_pInfoFrame->Update();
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
