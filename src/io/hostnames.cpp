// Host names, addresses and the reachability probe of the SCPI port.
// (Filled by the instrument I/O work.)
#include "app/appcore.h"

bool CAppCore::IsIP(const wxString &)
{
    return false;
}

wxString CAppCore::GetIPFromHostname(wxString)
{
    return wxString();
}

wxString CAppCore::GetIPFromHostname(wxString &host, bool)
{
    host.clear();
    return wxString();
}

wxString CAppCore::GetHostnameFromIP(const wxString &)
{
    return wxString();
}

bool CAppCore::CanConnectToHost(const char *)
{
    return false;
}
