// The controller frame. A placeholder until the window is built: it keeps the
// constructor the application calls.
#pragma once

#include <wx/frame.h>
#include <wx/string.h>

class CAppDlg : public wxFrame {
public:
    CAppDlg(wxWindow *parent, bool logging, bool silent, wxString resource, wxString firmware, wxString exchange);
};
