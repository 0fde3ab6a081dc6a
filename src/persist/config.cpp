#include "persist/config.h"

#include "persist/settingsfile.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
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
        // A folder that cannot be made shows no box: the settings then stay unsaved.
        wxLogNull quiet;
        if (!wxFileName::DirExists(dir))
            wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    const wxString name = ApplicationName();
    return CSettingsFile::Open(name, wxFileConfig::GetLocalFileName(name));
}
