#include "app/appdlg.h"

#include "base/ids.h"
#include "base/mtsfmt.h"
#include "discovery/probes.h"
#include "ui/busyframe.h"
#include "ui/gauge.h"
#include "ui/logo.h"
#include "ui/realdialogs.h"
#include "update/sequencer.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/icon.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

namespace {

const wchar_t kInitialTitle[] = L"Firmware Update for XLA Family";
const wchar_t kTitle[] = L"Firmware Update";
const wxSize kInitialSize(901, 340);
constexpr long kFrameStyle = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL;
// The status bar comes below the 340 pixels the layout was made for.
constexpr int kExtraHeight = 12;
constexpr int kScanDelayMillis = 1500;
const wxSize kIconSize(128, 128);

const wxColour kFrameColour(3, 140, 195);
const wxColour kButtonColour(3, 120, 172);
const wxColour kWhite(255, 255, 255);
// The text of a disabled button: halfway between the button and white.
const wxColour kDimmedButtonText(129, 188, 214);

} // namespace

wxBEGIN_EVENT_TABLE(CAppDlg, FrameFirmwareUpdater)
    EVT_BUTTON(ID_AUTOSCAN, CAppDlg::OnScan)
    EVT_MENU(ID_RESCAN, CAppDlg::OnScan)
    EVT_MENU(ID_RESCAN_NETWORK, CAppDlg::OnScan)
    EVT_MENU(ID_CLEAR_HISTORY, CAppDlg::OnClearHistory)
    EVT_RIGHT_DOWN(CAppDlg::OnRightClick)
    EVT_TIMER(ID_TIMER_SCAN, CAppDlg::OnTimer)
    EVT_TIMER(ID_TIMER_UPDATE, CAppDlg::OnTimer)
wxEND_EVENT_TABLE()

CAppDlg::CAppDlg(wxWindow *parent, bool logging, bool silent, wxString resource, wxString firmware,
    wxString exchange)
    : FrameFirmwareUpdater(parent, wxID_ANY, kInitialTitle, wxDefaultPosition, kInitialSize, kFrameStyle)
    , CAppCore(this, logging, silent, resource, firmware, exchange)
    , m_scanner(ScanProbes(), Libraries(), HostNames(), *this, logging)
    , m_statusLine(m_statusBar)
{
    InstallRealDialogsIfUnset();

    // A missing -f file ends the run with -3: the frame closes and its
    // update never starts, so no tick can run before the frame is gone
    // (on a busy machine one could, and overwrite the exit status).
    const bool startSilentUpdate = IsSilent() && StartSilentRun();

    m_stVersion->SetLabel(mtsFmt::Format(L"Tindra  V%d.%d.%d.%d", 1, 33, 1, 0));
    SetTitle(kTitle);
    SetBackgroundColour(kFrameColour);

    Initialize();

    ShowNetworkScanOption();
    ScanTimer().SetOwner(this, ID_TIMER_SCAN);
    UpdateTimer().SetOwner(this, ID_TIMER_UPDATE);
    m_chDevice->SetFocus();
    ApplyFinishedLook();
    m_panel->Bind(wxEVT_RIGHT_DOWN, &CAppDlg::OnRightClick, this);
    m_stFirmware->Bind(wxEVT_RIGHT_DOWN, &CAppDlg::OnRightClickFirmware, this);

    const wxSize size = GetSize();
    SetSize(size.x, size.y + kExtraHeight);

    if (startSilentUpdate) {
        wxCommandEvent start;
        OnUpdate(start);
    }
}

CAppDlg::~CAppDlg()
{
    m_stFirmware->Unbind(wxEVT_RIGHT_DOWN, &CAppDlg::OnRightClickFirmware, this);
    m_panel->Unbind(wxEVT_RIGHT_DOWN, &CAppDlg::OnRightClick, this);
    ReleaseOwnedResources();
    // The timers stop as CAppCore's members are destroyed, before the layout goes.
}

void CAppDlg::Initialize()
{
    const wxBitmap cyanLogo = BitmapFromPng(g_logoCyanPng, g_logoCyanPng_size);
    const wxBitmap whiteLogo = BitmapFromPng(g_logoWhitePng, g_logoWhitePng_size);
    if (cyanLogo.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(RescaleLogo(cyanLogo, kIconSize));
        SetIcon(icon);
    }
    if (whiteLogo.IsOk())
        m_bmpLogo->SetBitmap(RescaleLogo(whiteLogo, m_bmpLogo->GetSize()));

    // Written directly, not through SETSTATUS, so they are never logged.
    m_statusBar->SetStatusText("Load drivers ...", 0);
    Libraries().CheckXlaControl();
    Libraries().CheckVisa();
    m_statusBar->SetStatusText("Load settings ...", 0);
    ReadSettings();
    m_statusBar->SetStatusText(wxEmptyString, 0);

    ScanTimer().StartOnce(kScanDelayMillis);
}

// Scanning the network is offered only when a VISA library could search it.
void CAppDlg::ShowNetworkScanOption()
{
    m_ckIncludeNet->SetValue(false);
    m_ckIncludeNet->Show(Libraries().IsVisaAvailable());
    m_stHint->Show(Libraries().IsVisaAvailable());
}

void CAppDlg::ApplyFinishedLook()
{
    if (wxWindow *box = FindWindow(ID_GROUPBOX)) {
        // Only the group's title takes the italic font: the controls inside
        // keep theirs (GTK would hand the box's font down to them).
        for (wxWindow *child : box->GetChildren())
            child->SetFont(child->GetFont());
        wxFont font = box->GetFont();
        font.SetStyle(wxFONTSTYLE_ITALIC);
        font.SetWeight(wxFONTWEIGHT_BOLD);
        box->SetFont(font);
        box->SetForegroundColour(kWhite);
    }
    SetBackgroundColour(kFrameColour);

    wxButton *const buttons[] = {m_btnAdd, m_btnUpdate, m_btnFirmware, m_btnScan, m_btnClose};
    for (wxButton *button : buttons)
        button->SetBackgroundColour(kButtonColour);
    ShowButtonsEnabled();

    m_pGauge = wxDynamicCast(FindWindow(ID_GAUGE), CGauge);
    if (m_pGauge) {
        m_pGauge->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        m_pGauge->SetBorderColour(kWhite);
        m_pGauge->SetForegroundColour(kButtonColour);
    }
}

// A button with colours of its own does not get GTK's dimmed look when it is
// disabled: it would look exactly as one that works. Its text dims instead.
void CAppDlg::ShowButtonsEnabled()
{
    wxButton *const buttons[] = {m_btnAdd, m_btnUpdate, m_btnFirmware, m_btnScan, m_btnClose};
    for (wxButton *button : buttons) {
        button->SetForegroundColour(button->IsThisEnabled() ? kWhite : kDimmedButtonText);
        // GTK does not always draw a changed colour anew by itself.
        button->Refresh();
    }
}

// Windowed mode: the progress shows at once, not only at the end of the tick.
void CAppDlg::ShowProgress(int value)
{
    if (m_pGauge)
        m_pGauge->SetValue(value);
}

void CAppDlg::RequestClose()
{
    Close();
}

// A closed window is deleted at the next idle time, which also comes
// inside a device wait (the waits let events run): a scan or an update step
// started on it would go on in a deleted window. A tick or a queued scan that
// comes due while the window closes does nothing.
bool CAppDlg::IsClosing()
{
    return wxTheApp && wxTheApp->IsScheduledForDestruction(this);
}

void CAppDlg::OnTimer(wxTimerEvent &event)
{
    if (IsClosing())
        return;
    switch (event.GetId()) {
    case ID_TIMER_SCAN: {
        // Queued, not processed here: the scan runs from the event loop.
        wxCommandEvent autoScan(wxEVT_BUTTON, ID_AUTOSCAN);
        AddPendingEvent(autoScan);
        break;
    }
    case ID_TIMER_UPDATE:
        Sequencer().UpdateSequencerTick();
        break;
    default:
        break;
    }
}

// While a device answer is awaited, pending events run: the windows are
// disabled so no click starts another device action meanwhile. A scan has
// disabled every window but its notice already, and the notice takes no
// input: it keeps its look.
void CAppDlg::BeginDeviceWait()
{
    if (m_nDeviceWaitDepth++ == 0)
        m_pWaitDisabler = m_pScanNotice ? std::make_unique<wxWindowDisabler>(m_pScanNotice->m_pInfoFrame)
                                        : std::make_unique<wxWindowDisabler>(true);
    wxBeginBusyCursor();
}

void CAppDlg::EndDeviceWait()
{
    wxEndBusyCursor();
    if (--m_nDeviceWaitDepth == 0)
        m_pWaitDisabler.reset();
}

void CAppDlg::ShowBusyNotice(const wxString &text)
{
    m_pBusyNotice.reset();
    m_pBusyNotice = std::make_unique<wxBusyInfo>(text);
}

void CAppDlg::HideBusyNotice()
{
    m_pBusyNotice.reset();
}
