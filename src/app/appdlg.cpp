#include "app/appdlg.h"

CAppDlg::CAppDlg(wxWindow *parent, bool /*logging*/, bool /*silent*/, wxString /*resource*/, wxString /*firmware*/,
    wxString /*exchange*/)
    : wxFrame(parent, wxID_ANY, "Firmware Update", wxDefaultPosition, wxSize(901, 340),
          wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxTAB_TRAVERSAL)
{
}
