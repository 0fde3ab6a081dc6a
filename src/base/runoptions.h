// What a run was started with: silent or windowed, logging or not, and the
// three values of a silent run from the command line. Set once when the run
// starts; every part that tests silent mode or logging reads it here.
#pragma once

#include <wx/string.h>

struct CRunOptions {
    bool m_bSilent = false;
    bool m_bLogging = false;
    wxString m_strSilentResource; // the -r value
    wxString m_strSilentFirmware; // the -f value
    wxString m_strExchangeFile;   // the -x value
    // A silent run's version rule: with a target version, a device that runs
    // it is left alone (unless forced), and one that was updated must run it.
    bool m_bHasTargetVersion = false;
    wxString m_strTargetVersion;  // the --target-version value
    bool m_bForce = false;        // --force
};
