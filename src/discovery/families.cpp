#include "discovery/families.h"

namespace {

// Tested in this order; any single hit decides ("XLA" alone covers the
// first and the third, the longer names are kept for the reader).
const wchar_t *const kFamilyMarkers[] = {L"XLA-Z", L"HVK-Z", L"XLAC", L"XLA", L"XLB", L"XLC2", L"XLD"};

struct FixedIdentity {
    const wchar_t *upperPrefix;
    const wchar_t *identity;
};
// The first two sensor generations answer no "*IDN?" through the legacy
// driver; their resource strings (without a board number) say what they are.
// Serial ports are never asked at all.
const FixedIdentity kFixedIdentities[] = {
    {L"USB::0X3E71::0X0002::", L"Quendel&Vastrom,XLA,<Firmware Update>"},
    {L"USB::0X3E71::0X008E::", L"Quendel&Vastrom,XLA2,<Firmware Update>"},
    {L"COM", L""},
};

} // namespace

bool HasFamilyMarker(const wxString &identity)
{
    for (const wchar_t *marker : kFamilyMarkers)
        if (identity.Contains(marker))
            return true;
    return false;
}

wxString FamilyOf(const wxString &model)
{
    for (const wchar_t *marker : kFamilyMarkers)
        if (model.Contains(marker))
            return marker;
    return wxString();
}

bool HasFixedIdentity(const wxString &resource, wxString &identity)
{
    const wxString upper = resource.Upper();
    for (const FixedIdentity &fixed : kFixedIdentities) {
        if (upper.StartsWith(fixed.upperPrefix)) {
            identity = fixed.identity;
            return true;
        }
    }
    return false;
}

const std::vector<wxString> &LegacySensorTypes()
{
    // The type names the legacy driver reports for the sensors it reaches itself.
    static const std::vector<wxString> types = {
        // XLA-Z with a two-digit model number
        "XLA-Z11", "XLA-Z12", "XLA-Z13", "XLA-Z14", "XLA-Z15", "XLA-Z16", "XLA-Z17", "XLA-Z18", "XLA-Z19",
        "XLA-Z21", "XLA-Z22", "XLA-Z23", "XLA-Z24", "XLA-Z25", "XLA-Z26", "XLA-Z27", "XLA-Z28",
        "XLA-Z31", "XLA-Z32", "XLA-Z33",
        "XLA-Z41", "XLA-Z42", "XLA-Z43", "XLA-Z44",
        "XLA-Z51", "XLA-Z52",
        // XLA-Z with a three-digit model number
        "XLA-Z105", "XLA-Z108",
        // XLAC, each model also in its "-B1" build
        "XLAC18", "XLAC18-B1", "XLAC27", "XLAC27-B1", "XLAC33", "XLAC33-B1", "XLAC40", "XLAC40-B1",
        // HVK-Z
        "HVK-Z5", "HVK-Z12",
        // the first two generations
        "XLA", "XLA2",
    };
    return types;
}

bool IsLegacySensorType(const wxString &type)
{
    for (const wxString &known : LegacySensorTypes())
        if (type == known)
            return true;
    return false;
}
