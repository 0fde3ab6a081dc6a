// Loads the driver libraries as the program does at start-up and prints what
// it found. The loading tests run it with a search path of their choosing
// (the dynamic loader reads LD_LIBRARY_PATH only when a process starts).
#include "app/appcore.h"

#include <cstdio>
#include <wx/dynlib.h>
#include <wx/event.h>
#include <wx/init.h>

int main()
{
    wxInitializer wx;
    wxEvtHandler owner;
    CAppCore core(&owner, false, false, "", "", "");
    core.CheckXlaControl();
    core.CheckVisa();
    core.OpenVisaResourceManager();
    core.OpenVisaResourceManager();
    std::printf("legacy_loaded=%d legacy_open=%d visa=%d rm_open=%d\n",
        core.m_pLegacyLib && core.m_pLegacyLib->IsLoaded() ? 1 : 0, core.m_bLegacyDriverOpen ? 1 : 0,
        core.m_bVisaAvailable ? 1 : 0, core.m_viDefaultRM != 0 ? 1 : 0);
    core.CloseVisaResourceManager();
    core.CloseVisaResourceManager();
    std::fflush(stdout);
    return 0; // the core's tear-down closes the legacy driver
}
