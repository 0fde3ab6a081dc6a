// tindra --list: the inventory of a desk from the command line. The same
// scan as the window's (the VISA library's USB instruments, with --network
// its LAN instruments, then the legacy driver's sensors), with no window and
// no display; the supported devices only, each once, one line each (aligned
// columns) or one JSON object each. With -r one device of any kind is asked
// instead, also one the scan would not find.
#pragma once

#include <wx/string.h>

struct CListRequest {
    bool m_bNetwork = false;
    bool m_bJson = false;
    bool m_bLogging = false;
    wxString m_strResource;      // -r: ask this one device only
    bool m_bHasTargetVersion = false;
    wxString m_strTargetVersion; // --target-version: each device is compared with it
};

// Prints the inventory on standard output, what could not be loaded on
// standard error. The exit status: 0 when the scan ran (also when it found
// nothing); with -r, -2 (254) when the device could not be reached or is
// not a supported one.
int RunListCommand(const CListRequest &request);
