#include "persist/config.h"

#include <wx/app.h>
#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/fileconf.h>
#include <wx/stdpaths.h>

namespace {

const wchar_t kFallbackAppName[] = L"tindra";

// The console base class: this file belongs to the window-free core.
wxAppConsole *App()
{
    return wxAppConsole::GetInstance();
}

wxString ApplicationName()
{
    if (App() && !App()->GetAppName().empty())
        return App()->GetAppName();
    return kFallbackAppName;
}

} // namespace

wxFileConfig *CreateSettingsObject()
{
    if (App()) {
        wxStandardPaths &paths = wxStandardPaths::Get();
        paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
        const wxString dir = paths.GetUserConfigDir();
        if (!wxFileName::DirExists(dir))
            wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    // A damaged settings file must not stop a run: its unreadable lines are
    // skipped and their defaults stand in. Without this the parser's complaints
    // open a modal log box, which a silent run waits on for ever.
    wxLogNull quiet;
    return new wxFileConfig(ApplicationName(), wxEmptyString, wxEmptyString, wxEmptyString,
        wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto());
}
