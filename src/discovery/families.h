// Which devices the tool supports, told by their identity or by the type
// name the legacy driver reports. Pure rules, no window, no device.
#pragma once

#include <vector>
#include <wx/string.h>

// True when the identity carries one of the family markers (case-sensitive):
// only such devices are listed.
bool HasFamilyMarker(const wxString &identity);
// The family a model name belongs to: the first family marker it carries
// ("XLD-33" gives "XLD", "XLA-Z17" gives "XLA-Z"); empty for none.
wxString FamilyOf(const wxString &model);

// Some devices are never asked "*IDN?": the legacy driver's own resources of
// the first two sensor generations, and serial ports. True when `resource`
// is one of them; `identity` then holds what the device is known to be
// (empty for a serial port, which is never listed).
bool HasFixedIdentity(const wxString &resource, wxString &identity);

// The type names for which an entry of the legacy driver's device list is a
// legacy sensor, reached through the driver itself; any other type (the
// empty one, one with a trailing blank) makes the entry a VISA device.
bool IsLegacySensorType(const wxString &type);
const std::vector<wxString> &LegacySensorTypes();
