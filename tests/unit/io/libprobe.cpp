// Loads the driver libraries as the program does at start-up and prints what
// it found. The loading tests run it with a search path of their choosing
// (the dynamic loader reads LD_LIBRARY_PATH only when a process starts).
#include "io/libraries.h"

#include <cstdio>
#include <wx/dynlib.h>
#include <wx/init.h>

int main()
{
    wxInitializer wx;
    CDriverLibraries libraries;
    libraries.CheckXlaControl();
    libraries.CheckVisa();
    libraries.OpenVisaResourceManager();
    libraries.OpenVisaResourceManager();
    std::printf("legacy_loaded=%d legacy_open=%d visa=%d rm_open=%d\n",
        libraries.LegacyLib() && libraries.LegacyLib()->IsLoaded() ? 1 : 0, libraries.IsLegacyDriverOpen() ? 1 : 0,
        libraries.IsVisaAvailable() ? 1 : 0, libraries.DefaultRM() != 0 ? 1 : 0);
    libraries.CloseVisaResourceManager();
    libraries.CloseVisaResourceManager();
    std::fflush(stdout);
    return 0; // the libraries' tear-down closes the legacy driver
}
