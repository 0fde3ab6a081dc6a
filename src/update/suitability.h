// Whether a firmware file's name suits a device, judged from names alone
// (the file is never opened), and the test of a file's first bytes that tells
// the two kinds of firmware file apart.
#pragma once

#include <wx/string.h>

// The model out of an "*IDN?" answer, upper-cased: the maker's name and "&"
// removed, leading separators dropped, cut at the first "," and then ";".
wxString ModelFromIdentity(const wxString &identity);

// True when the upper-cased file name (with extension, no folders) suits the
// device's identity by one of the three rules: the "XLA-Z" family, the "XLAC"
// family, or the general rule with digits folded to one "X".
bool FirmwareNameFitsIdentity(const wxString &fileName, const wxString &identity);

// True when the file exists, can be read and its first bytes (at most 79)
// begin with `header`.
bool HasHeader(const wxString &file, const wxString &header);

// The headers the sequencer requires: legacy sensor firmware, and a ZIP
// archive for every other device.
extern const wchar_t kLegacyFirmwareHeader[];
extern const wchar_t kScpiFirmwareHeader[];
