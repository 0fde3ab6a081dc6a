// One device the tool knows about: the client object of its entry in the
// device choice, which owns and destroys it, or the update sequencer's record of
// a silent run. The scan and the manual add make records; a record that does
// not become an entry's client object is destroyed by its maker.
#pragma once

#include "io/connection.h"

#include <wx/clntdata.h>
#include <wx/string.h>

class CDeviceInfo : public wxClientData {
public:
    ~CDeviceInfo() override = default;

    tag_eConnection m_eConnection = CONN_UNDEF;
    wxString m_strResource;   // also the entry's text in the device choice
    wxString m_strIdentity;   // "*IDN?" answer without trailing white space
    wxString m_strAddress;    // address to open when it differs from the resource
    wxString m_strPingHost;   // host probed while the device reboots
};
