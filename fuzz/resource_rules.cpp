// The tool's rules for resource strings: which two name the same device,
// and the "Network/LAN (host)" text of a device added by hand.
// Input: two UTF-8 texts separated by a zero byte.
// Checks: sameness ignores letter case and is symmetric; a hand-added
// device's text gives back its host; any other resource is opened as listed.
#include "check.h"

#include "discovery/resourcerules.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const char *zero = static_cast<const char *>(std::memchr(bytes, 0, size));
    const std::size_t firstLength = zero ? static_cast<std::size_t>(zero - bytes) : size;
    const wxString a = wxString::FromUTF8(bytes, firstLength);
    const wxString b = zero ? wxString::FromUTF8(zero + 1, size - firstLength - 1) : wxString();

    FUZZ_CHECK(IsSameResource(a, a) && IsSameResource(a, a.Upper()));
    FUZZ_CHECK(IsSameResource(a, b) == IsSameResource(b, a));

    if (a.Find(')') == wxNOT_FOUND)
        FUZZ_CHECK(ResourceToOpen(NetworkLanEntryText(a)) == a);
    if (!a.StartsWith(L"Network/LAN"))
        FUZZ_CHECK(ResourceToOpen(a) == a);
    else
        FUZZ_CHECK(a.Contains(ResourceToOpen(a)));
    return 0;
}
