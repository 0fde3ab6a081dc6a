/*
 * Builds the main window's controls on one coloured panel: the constructor stacks the rows made by
 * the Build helpers into a vertical sizer, fits the panel to it, puts the panel into the frame's
 * own sizer and then adds the status bar. Labels and buttons come from two factory helpers, so
 * their colour, font and minimum widths stay alike. ConnectEvents binds thirteen control events to
 * the virtual handlers once every control exists, and the destructor unbinds the same thirteen
 * pairs, so the two lists must change together.
 */
#include "ui/framelayout.h"

#include <algorithm>

#include "base/ids.h"
#include "ui/gauge.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

namespace {

// Border width passed with every sizer item; wxWidgets applies it only on the sides named by wxALL
// or a side flag, so items added with flags 0 or wxEXPAND alone get no border.
constexpr int kBorder = 5;
// Background of the panel that holds every control; labels and the check box are drawn on it in
// kLabelColour.
const wxColour kPanelColour(3, 140, 195);
const wxColour kLabelColour(255, 255, 255);
// The gauge's minimum and maximum sizes are both set to these values, which pins it to exactly
// this size.
constexpr int kGaugeWidth = 647;
constexpr int kGaugeHeight = 16;
// Window style bits the gauge is created with; its border bits are replaced.
constexpr long kGaugeStyle = 6;

// Bold at the normal font's point size, so bold labels keep the height of the plain ones.
wxFont BoldLabelFont()
{
    return wxFont(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false,
        wxEmptyString);
}

} // namespace

FrameFirmwareUpdater::FrameFirmwareUpdater(wxWindow *parent, wxWindowID id, const wxString &title,
    const wxPoint &pos, const wxSize &size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // No minimum or maximum size is imposed on the frame.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    // The frame shows the system window colour only in the margin around the panel, which the
    // frame sizer gives with wxALL.
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));

    wxBoxSizer *frameSizer = new wxBoxSizer(wxVERTICAL);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(kPanelColour);

    wxBoxSizer *panelSizer = new wxBoxSizer(wxVERTICAL);
    // Rows from top to bottom; only the bottom and tail rows have proportion 1, so they share any
    // extra height while the others keep their minimum height.
    panelSizer->Add(BuildHeaderRow(), 0, 0, kBorder);
    panelSizer->Add(BuildUpdateRow(), 0, wxEXPAND, kBorder);
    panelSizer->Add(BuildBlankRow(), 0, wxEXPAND, kBorder);
    m_staticLine = new wxStaticLine(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    panelSizer->Add(m_staticLine, 0, wxEXPAND | wxALL, kBorder);
    panelSizer->Add(BuildEmptyGrid(), 0, 0, kBorder);
    panelSizer->Add(BuildBottomRow(), 1, wxEXPAND | wxFIXED_MINSIZE, kBorder);
    panelSizer->Add(BuildTailRow(), 1, wxEXPAND, kBorder);

    // Layout first, then Fit sets the panel to its sizer's minimum size, which the frame sizer
    // below then uses as the panel's size.
    m_panel->SetSizer(panelSizer);
    m_panel->Layout();
    panelSizer->Fit(m_panel);

    // Proportion 0 with wxEXPAND: the panel fills the frame's width but keeps its fitted height.
    frameSizer->Add(m_panel, 0, wxEXPAND | wxALL, kBorder);
    SetSizer(frameSizer);
    Layout();

    // Attached after layout; the frame reserves the status bar's space itself, outside the sizer.
    m_statusBar = new CStatusBar(this, wxSTB_SIZEGRIP);
    SetStatusBar(m_statusBar);
    Centre(wxBOTH);
    // Bound last because the member pointers are unset until the Build helpers have run; binding
    // earlier would dereference them.
    ConnectEvents();
}

FrameFirmwareUpdater::~FrameFirmwareUpdater()
{
    // Unbinds exactly what ConnectEvents bound, while the controls still exist: they are destroyed
    // with the frame only after this destructor body.
    DisconnectEvents();
}

// Creates a label in kLabelColour, bold on request; a minWidth of 0 or less leaves its natural
// size. For example, a 140 minimum with text measuring 152 pixels gives a 152-pixel minimum width,
// and the height stays free (-1).
wxStaticText *FrameFirmwareUpdater::NewLabel(wxWindow *parent, const wxString &text, long align, bool bold,
    int minWidth)
{
    wxStaticText *label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, align);
    // -1 turns wrapping off, so the text stays on one line.
    label->Wrap(-1);
    if (bold)
        label->SetFont(BoldLabelFont());
    label->SetForegroundColour(kLabelColour);
    // The minimum widths suit the maker's desktop font; a wider bold font (as
    // on GTK) must not clip a label, so the text's own width wins when larger.
    // (GTK's best size still has the font of creation here, so measure.)
    if (minWidth > 0)
        label->SetMinSize(wxSize(std::max(minWidth, label->GetTextExtent(text).x), -1));
    return label;
}

// fixedSize also creates the button at that width, width > 0 alone sets only its minimum width,
// and 0 leaves both at the default. So "..." starts 40 wide and keeps at least 40, while "Update"
// starts at its best size but never goes below 100.
wxButton *FrameFirmwareUpdater::NewFlatButton(wxWindow *parent, const wxString &text, int width, bool fixedSize)
{
    const wxSize size = fixedSize ? wxSize(width, -1) : wxDefaultSize;
    // wxBORDER_NONE gives the flat look; the default border style would draw a raised frame.
    wxButton *button = new wxButton(parent, wxID_ANY, text, wxDefaultPosition, size, wxBORDER_NONE);
    if (width > 0)
        button->SetMinSize(wxSize(width, -1));
    return button;
}

// An 18-pixel spacer, the logo slot, then the fields column, whose proportion 1 gives it all
// remaining width.
wxSizer *FrameFirmwareUpdater::BuildHeaderRow()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(18, 0, 0, 0, kBorder);
    // Created with a null bitmap; the 64 x 64 size and minimum hold the space before any picture
    // is set.
    m_bmpLogo = new wxStaticBitmap(m_panel, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxSize(64, 64), 0);
    m_bmpLogo->SetMinSize(wxSize(64, 64));
    row->Add(m_bmpLogo, 0, wxALL, kBorder);
    row->Add(BuildFieldsColumn(), 1, wxEXPAND, kBorder);
    return row;
}

// Stacks device, identification, the manual-add group and firmware; the shared 140-pixel minimum
// of the right-aligned labels lines their controls up in one column.
wxSizer *FrameFirmwareUpdater::BuildFieldsColumn()
{
    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);

    wxBoxSizer *deviceRow = new wxBoxSizer(wxHORIZONTAL);
    m_stDevice = NewLabel(m_panel, "Device", wxALIGN_RIGHT, true, 140);
    deviceRow->Add(m_stDevice, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    m_chDevice = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxSize(350, -1), 0, nullptr, 0);
    m_chDevice->SetMinSize(wxSize(350, -1));
    deviceRow->Add(m_chDevice, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    // Rows with proportion 1 share the column's extra height; the manual-add group, at 0, keeps
    // its own.
    column->Add(deviceRow, 1, wxEXPAND, kBorder);

    wxBoxSizer *identRow = new wxBoxSizer(wxHORIZONTAL);
    m_stIdent = NewLabel(m_panel, "Identification", wxALIGN_RIGHT, true, 140);
    identRow->Add(m_stIdent, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    m_txtIdent = new wxTextCtrl(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    m_txtIdent->SetMinSize(wxSize(350, -1));
    identRow->Add(m_txtIdent, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    identRow->Add(50, 0, 0, 0, kBorder);
    column->Add(identRow, 1, wxEXPAND, kBorder);

    // Only a right border: a 5-pixel gap on that side.
    column->Add(BuildManualAddGroup(), 0, wxEXPAND | wxRIGHT, kBorder);
    column->Add(BuildFirmwareRow(), 1, wxEXPAND, kBorder);
    return column;
}

// The group's controls are children of the static box itself, which wxStaticBoxSizer expects of
// the windows it holds.
wxSizer *FrameFirmwareUpdater::BuildManualAddGroup()
{
    wxStaticBoxSizer *group = new wxStaticBoxSizer(
        new wxStaticBox(m_panel, ID_GROUPBOX, "Manually add a network/LAN device, or a serial port (for XLC-Zxx)"),
        wxHORIZONTAL);
    wxStaticBox *box = group->GetStaticBox();

    m_stHostname = NewLabel(box, "Hostname, IP address or serial port", wxALIGN_RIGHT, true, 240);
    group->Add(m_stHostname, 0, wxRIGHT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, kBorder);
    // wxTE_PROCESS_ENTER makes Enter emit wxEVT_TEXT_ENTER, which ConnectEvents routes to
    // OnCbHostnameEnter.
    m_cbHostname = new wxComboBox(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
        wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
    m_cbHostname->SetMinSize(wxSize(250, -1));
    group->Add(m_cbHostname, 0, wxALL, kBorder);
    m_stIpAddr = NewLabel(box, "IP addr", wxALIGN_LEFT, true, 140);
    group->Add(m_stIpAddr, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, kBorder);
    // A 10-pixel spacer with proportion 1 stretches, pushing the add button to the group's right
    // edge.
    group->Add(10, 0, 1, 0, kBorder);
    // Width 0: the button keeps its natural size with no minimum.
    m_btnAdd = NewFlatButton(box, "Check and add", 0, false);
    group->Add(m_btnAdd, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    return group;
}

wxSizer *FrameFirmwareUpdater::BuildFirmwareRow()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    m_stFirmware = NewLabel(m_panel, "Firmware", wxALIGN_RIGHT, true, 140);
    row->Add(m_stFirmware, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    // As with the host name, Enter here emits wxEVT_TEXT_ENTER for OnCbFirmwareEnter.
    m_cbFirmware = new wxComboBox(m_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(520, -1), 0, nullptr,
        wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
    m_cbFirmware->SetMinSize(wxSize(520, -1));
    row->Add(m_cbFirmware, 0, wxALL, kBorder);
    m_btnFirmware = NewFlatButton(m_panel, "...", 40, true);
    row->Add(m_btnFirmware, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    row->Add(9, 3, 0, 0, kBorder);
    return row;
}

wxSizer *FrameFirmwareUpdater::BuildUpdateRow()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    m_btnUpdate = NewFlatButton(m_panel, "Update", 100, false);
    row->Add(m_btnUpdate, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    row->Add(3, 3, 0, 0, kBorder);
    // Range 0 to 100; CGauge::Create replaces the border bits of kGaugeStyle. No member keeps the
    // gauge, so ID_GAUGE is what identifies it.
    CGauge *gauge = new CGauge(m_panel, ID_GAUGE, 0, 100, wxDefaultPosition, wxDefaultSize, kGaugeStyle,
        wxDefaultValidator, "CGauge");
    gauge->SetMinSize(wxSize(kGaugeWidth, kGaugeHeight));
    gauge->SetMaxSize(wxSize(kGaugeWidth, kGaugeHeight));
    row->Add(gauge, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    return row;
}

// A 110-pixel indent, then a plain label that starts empty; its 540 minimum reserves that width
// even while it has no text.
wxSizer *FrameFirmwareUpdater::BuildBlankRow()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(110, 0, 0, 0, kBorder);
    m_stBlank = NewLabel(m_panel, wxEmptyString, wxALIGN_LEFT, false, 540);
    row->Add(m_stBlank, 0, wxLEFT, kBorder);
    return row;
}

// Holds nothing, yet takes its place in the layout.
wxSizer *FrameFirmwareUpdater::BuildEmptyGrid()
{
    // Zero rows lets rows be added as needed for five columns, of which column 1 grows.
    wxFlexGridSizer *grid = new wxFlexGridSizer(0, 5, 0, 0);
    grid->AddGrowableCol(1);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return grid;
}

// Rescan, then the check box with the hint beneath it, a stretch spacer, Close and the version
// label.
wxSizer *FrameFirmwareUpdater::BuildBottomRow()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    m_btnScan = NewFlatButton(m_panel, "Rescan", 100, false);
    row->Add(m_btnScan, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);

    wxBoxSizer *scanOptions = new wxBoxSizer(wxVERTICAL);
    m_ckIncludeNet = new wxCheckBox(m_panel, wxID_ANY, "Including VISA network devices", wxDefaultPosition,
        wxSize(240, -1), 0);
    m_ckIncludeNet->SetForegroundColour(kLabelColour);
    scanOptions->Add(m_ckIncludeNet, 0, wxEXPAND | wxALL, kBorder);
    m_stHint = NewLabel(m_panel, "Hint: Scanning the network may take a long time.", wxALIGN_LEFT, false, 0);
    scanOptions->Add(m_stHint, 0, wxLEFT, kBorder);
    // This column and the 0 x 0 spacer below both have proportion 1 and split extra width equally,
    // which keeps Close and the version label at the right.
    row->Add(scanOptions, 1, wxEXPAND, kBorder);

    row->Add(0, 0, 1, wxEXPAND, kBorder);
    m_btnClose = NewFlatButton(m_panel, "Close", 0, false);
    row->Add(m_btnClose, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    // Right-aligned within at least 280 pixels, so the text sits against the row's right end.
    m_stVersion = NewLabel(m_panel, "Prg.-Version", wxALIGN_RIGHT, false, 280);
    row->Add(m_stVersion, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
    return row;
}

// Holds only a 115-pixel spacer of zero height; its proportion 1 in the panel sizer still gives it
// a share of the extra height.
wxSizer *FrameFirmwareUpdater::BuildTailRow()
{
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(115, 0, 0, 0, kBorder);
    return row;
}

// The close event is bound on the frame, the rest on the controls that raise them. The right-click
// handler must be bound on the combo box itself: mouse events, unlike command events, do not
// travel up to the parent.
void FrameFirmwareUpdater::ConnectEvents()
{
    Bind(wxEVT_CLOSE_WINDOW, &FrameFirmwareUpdater::OnClose, this);
    m_chDevice->Bind(wxEVT_CHOICE, &FrameFirmwareUpdater::OnDevice, this);
    m_cbHostname->Bind(wxEVT_COMBOBOX, &FrameFirmwareUpdater::OnCbHostname, this);
    m_cbHostname->Bind(wxEVT_TEXT_ENTER, &FrameFirmwareUpdater::OnCbHostnameEnter, this);
    m_btnAdd->Bind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnAdd, this);
    m_cbFirmware->Bind(wxEVT_COMBOBOX, &FrameFirmwareUpdater::OnCbFirmware, this);
    m_cbFirmware->Bind(wxEVT_RIGHT_DOWN, &FrameFirmwareUpdater::OnCbFirmwareRDown, this);
    m_cbFirmware->Bind(wxEVT_TEXT_ENTER, &FrameFirmwareUpdater::OnCbFirmwareEnter, this);
    m_btnFirmware->Bind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnFirmware, this);
    m_btnUpdate->Bind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnUpdate, this);
    m_btnScan->Bind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnScan, this);
    m_ckIncludeNet->Bind(wxEVT_CHECKBOX, &FrameFirmwareUpdater::OnCkIncludeNet, this);
    m_btnClose->Bind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnCloseBtn, this);
}

// Unbind matches on event type, method and handler object, so each call must mirror its Bind
// exactly or the binding stays.
void FrameFirmwareUpdater::DisconnectEvents()
{
    Unbind(wxEVT_CLOSE_WINDOW, &FrameFirmwareUpdater::OnClose, this);
    m_chDevice->Unbind(wxEVT_CHOICE, &FrameFirmwareUpdater::OnDevice, this);
    m_cbHostname->Unbind(wxEVT_COMBOBOX, &FrameFirmwareUpdater::OnCbHostname, this);
    m_cbHostname->Unbind(wxEVT_TEXT_ENTER, &FrameFirmwareUpdater::OnCbHostnameEnter, this);
    m_btnAdd->Unbind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnAdd, this);
    m_cbFirmware->Unbind(wxEVT_COMBOBOX, &FrameFirmwareUpdater::OnCbFirmware, this);
    m_cbFirmware->Unbind(wxEVT_RIGHT_DOWN, &FrameFirmwareUpdater::OnCbFirmwareRDown, this);
    m_cbFirmware->Unbind(wxEVT_TEXT_ENTER, &FrameFirmwareUpdater::OnCbFirmwareEnter, this);
    m_btnFirmware->Unbind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnFirmware, this);
    m_btnUpdate->Unbind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnUpdate, this);
    m_btnScan->Unbind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnScan, this);
    m_ckIncludeNet->Unbind(wxEVT_CHECKBOX, &FrameFirmwareUpdater::OnCkIncludeNet, this);
    m_btnClose->Unbind(wxEVT_BUTTON, &FrameFirmwareUpdater::OnCloseBtn, this);
}
