/*
 * Carries out the resource-string rules declared in the header as independent functions without
 * state. LanResourcePort breaks a LAN VISA resource into fields and picks its port by the resource
 * class. For a host without parentheses, ResourceToOpen gives back what NetworkLanEntryText was
 * given.
 */
#include "discovery/resourcerules.h"

#include "base/mtsfmt.h"

#include <vector>
#include <wx/arrstr.h>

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
    // "SOCKET" and ":5025:" are matched only in the letter case given; the product id is matched
    // after upper-casing.
    return resource.Contains(L"SOCKET") || resource.Contains(L":5025:") || HasLegacyDriverPrefix(resource) ||
           resource.Upper().Contains(kExcludedUsbProductUpper);
}

unsigned short LanResourcePort(const wxString &resource)
{
    constexpr unsigned short kHislipPort = 4880;
    constexpr unsigned short kPortmapperPort = 111;
    const wxString upper = resource.Upper();
    if (!upper.StartsWith(L"TCPIP"))
        return 0;
    const wxArrayString fields = wxSplit(upper.AfterFirst(L':').AfterFirst(L':'), L':', L'\0');
    // host, "", device or port, "", class: "::" splits into an empty field.
    std::vector<wxString> parts;
    for (const wxString &field : fields)
        if (!field.empty())
            parts.push_back(field);
    if (parts.size() < 2 || parts.size() > 3)
        return 0;
    const wxString &device = parts[1];
    // Two fields mean no class was written, which counts as INSTR: "TCPIP::host::inst0" gives the
    // portmapper port 111.
    const wxString kind = parts.size() == 3 ? parts[2] : wxString(L"INSTR");
    unsigned long port = 0;
    if (kind == L"SOCKET")
        return device.ToULong(&port) && port > 0 && port < 65536 ? static_cast<unsigned short>(port) : 0;
    if (kind != L"INSTR")
        return 0;
    if (!device.StartsWith(L"HISLIP"))
        return kPortmapperPort;
    if (!device.Contains(L","))
        return kHislipPort;
    // In the example, the text after the comma, "4881", is the port; zero, anything from 65536 up,
    // or a non-number gives 0.
    return device.AfterFirst(L',').ToULong(&port) && port > 0 && port < 65536 ? static_cast<unsigned short>(port) : 0;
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
