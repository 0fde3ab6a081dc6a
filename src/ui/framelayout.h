// The layout of the main window: builds and arranges every control and routes
// thirteen control events to virtual handlers that only pass the event on.
// The controller CAppDlg derives from it and overrides the handlers.
#pragma once

#include "ui/statusline.h"

#include <wx/frame.h>

// Forward declarations suffice: the class holds only pointers to these controls.
class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxPanel;
class wxStaticBitmap;
class wxStaticLine;
class wxStaticText;
class wxTextCtrl;

class FrameFirmwareUpdater : public wxFrame {
public:
    FrameFirmwareUpdater(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
        const wxSize &size, long style);
    ~FrameFirmwareUpdater() override;

protected:
    // Set only by the constructor's Build helpers and uninitialized before them; the window tree
    // owns and destroys every control, so nothing here deletes them.
    wxPanel *m_panel;
    wxStaticBitmap *m_bmpLogo;
    wxStaticText *m_stDevice;
    wxChoice *m_chDevice;
    wxStaticText *m_stIdent;
    wxTextCtrl *m_txtIdent;
    wxStaticText *m_stHostname;
    wxComboBox *m_cbHostname;
    wxStaticText *m_stIpAddr;
    wxButton *m_btnAdd;
    wxStaticText *m_stFirmware;
    wxComboBox *m_cbFirmware;
    wxButton *m_btnFirmware;
    wxButton *m_btnUpdate;
    wxStaticText *m_stBlank;
    wxStaticLine *m_staticLine;
    wxButton *m_btnScan;
    wxCheckBox *m_ckIncludeNet;
    wxStaticText *m_stHint;
    wxButton *m_btnClose;
    wxStaticText *m_stVersion;
    CStatusBar *m_statusBar;

    // Each default skips the event, so wxWidgets goes on to the next handler or default
    // processing; a frame's close then still destroys the window.
    virtual void OnClose(wxCloseEvent &event) { event.Skip(); }
    virtual void OnDevice(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCbHostname(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCbHostnameEnter(wxCommandEvent &event) { event.Skip(); }
    virtual void OnAdd(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCbFirmware(wxCommandEvent &event) { event.Skip(); }
    // Skipping lets the combo box handle the right click itself; an override that does not skip
    // swallows it, as CAppDlg's does.
    virtual void OnCbFirmwareRDown(wxMouseEvent &event) { event.Skip(); }
    virtual void OnCbFirmwareEnter(wxCommandEvent &event) { event.Skip(); }
    virtual void OnFirmware(wxCommandEvent &event) { event.Skip(); }
    virtual void OnUpdate(wxCommandEvent &event) { event.Skip(); }
    virtual void OnScan(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCkIncludeNet(wxCommandEvent &event) { event.Skip(); }
    virtual void OnCloseBtn(wxCommandEvent &event) { event.Skip(); }

private:
    // Called only from the constructor, in row order, after m_panel exists: each helper creates
    // its controls on the panel or the group's box.
    wxSizer *BuildHeaderRow();
    wxSizer *BuildFieldsColumn();
    wxSizer *BuildManualAddGroup();
    wxSizer *BuildFirmwareRow();
    wxSizer *BuildUpdateRow();
    wxSizer *BuildBlankRow();
    wxSizer *BuildEmptyGrid();
    wxSizer *BuildBottomRow();
    wxSizer *BuildTailRow();
    wxStaticText *NewLabel(wxWindow *parent, const wxString &text, long align, bool bold, int minWidth);
    wxButton *NewFlatButton(wxWindow *parent, const wxString &text, int width, bool fixedSize);
    // Both lists must name the same thirteen event and handler pairs.
    void ConnectEvents();
    void DisconnectEvents();
};
