// The tool's reading of device texts during an update: the status report
// made readable, the model out of an identity, the firmware name check.
// Input: two UTF-8 texts separated by a zero byte (an answer or identity,
// then a file name).
// Checks: cleaning a report never crashes; the model holds no "," or ";";
// the name check decides the same whatever the file name's letter case.
#include "check.h"

#include "update/suitability.h"
#include "update/updaterules.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const char *zero = static_cast<const char *>(std::memchr(bytes, 0, size));
    const std::size_t firstLength = zero ? static_cast<std::size_t>(zero - bytes) : size;
    const wxString text = wxString::FromUTF8(bytes, firstLength);
    const wxString fileName = zero ? wxString::FromUTF8(zero + 1, size - firstLength - 1) : wxString();

    // The report of an empty quoted text comes out empty; what the tool then
    // shows is the fault matrix's business, so only crashes count here.
    RetCodeForReport(CleanStatusReport(text), 0);

    const wxString model = ModelFromIdentity(text);
    FUZZ_CHECK(model.Find(',') == wxNOT_FOUND && model.Find(';') == wxNOT_FOUND);

    const bool fits = FirmwareNameFitsIdentity(fileName, text);
    FUZZ_CHECK(FirmwareNameFitsIdentity(fileName.Lower(), text) == fits ||
               fileName.Lower().Upper() != fileName.Upper());
    return 0;
}
