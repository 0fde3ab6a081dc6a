// The tool's store of the firmware file last used per device, as it goes
// into the settings file and comes back.
// Input: UTF-8 text up to a zero byte; the part before the first "|" is a device, the whole
// text (less the stand-in character the encoding reserves) a firmware path.
// Checks: a decoded device never holds "|"; a pair encoded and decoded is
// the same pair; a pair saved into a settings file and loaded from its text
// gives the same firmware for the device.
#include "check.h"

#include "persist/assoc.h"

#include <cstdint>
#include <cstring>
#include <wx/fileconf.h>
#include <wx/sstream.h>

namespace {

void CheckDecode(const wxString &value)
{
    wxString device, firmware;
    DecodeAssocValue(value, &device, &firmware);
    FUZZ_CHECK(device.Find('|') == wxNOT_FOUND);
}

void CheckSettingsFile(const wxString &device, const wxString &firmware)
{
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig saved(empty);
    CAssoc::Destroy();
    CAssoc::Inst()->Set(device, firmware);
    CAssoc::Inst()->Save(&saved);
    wxString text;
    wxStringOutputStream out(&text);
    FUZZ_CHECK(saved.Save(out));

    CAssoc::Destroy();
    wxStringInputStream in(text);
    wxFileConfig loaded(in);
    loaded.SetExpandEnvVars(false); // as the tool's settings file does
    CAssoc::Inst()->Load(&loaded);
    FUZZ_CHECK(CAssoc::Inst()->GetFirmware(device) == firmware);
    CAssoc::Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Device names and paths are C strings: the text ends at a zero byte.
    const char *bytes = reinterpret_cast<const char *>(data);
    const std::size_t length = strnlen(bytes, size);
    const wxString text = wxString::FromUTF8(bytes, length);
    if (text.empty() && length > 0)
        return 0;
    CheckDecode(text);

    const wxString device = text.BeforeFirst('|');
    wxString firmware = text;
    firmware.Replace(wxString(L'\x01'), wxEmptyString);
    wxString decodedDevice, decodedFirmware;
    DecodeAssocValue(EncodeAssocValue(device, firmware), &decodedDevice, &decodedFirmware);
    FUZZ_CHECK(decodedDevice == device && decodedFirmware == firmware);

    CheckSettingsFile(device, firmware);
    return 0;
}
