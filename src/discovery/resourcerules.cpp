#include "discovery/resourcerules.h"

#include "base/mtsfmt.h"

namespace {
const wchar_t kLegacyDriverPrefix[] = L"QVXLA::";
const wchar_t kNetworkLanPrefix[] = L"Network/LAN";
// The maker's USB product id whose devices the scan leaves alone.
const wchar_t kExcludedUsbProductUpper[] = L"::0X3E71::0X001B::";
} // namespace

bool IsSameResource(const wxString &a, const wxString &b)
{
    return a.Upper() == b.Upper();
}

bool HasLegacyDriverPrefix(const wxString &resource)
{
    return resource.StartsWith(kLegacyDriverPrefix);
}

bool IsExcludedFromIdentification(const wxString &resource)
{
    return resource.Contains(L"SOCKET") || resource.Contains(L":5025:") || HasLegacyDriverPrefix(resource) ||
           resource.Upper().Contains(kExcludedUsbProductUpper);
}

wxString VisaInstrResourceForAddress(const wxString &address)
{
    return mtsFmt::Format(L"TCPIP0::%s::inst0::INSTR", address.wc_str());
}

wxString NetworkLanEntryText(const wxString &host)
{
    return wxString(kNetworkLanPrefix) + L" (" + host + L")";
}

wxString ResourceToOpen(const wxString &listedResource)
{
    if (!listedResource.StartsWith(kNetworkLanPrefix))
        return listedResource;
    const int open = listedResource.Find('(');
    if (open == wxNOT_FOUND)
        return wxString();
    const wxString rest = listedResource.Mid(open + 1);
    const int close = rest.Find(')');
    return close == wxNOT_FOUND ? rest : rest.Left(close);
}

bool IsUsableReverseName(const wxString &name)
{
    return !name.empty() && !name.Upper().Contains(L"INSTRUMENT");
}
