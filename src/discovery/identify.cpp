// Identification of a device by "*IDN?" (filled by the device discovery work).
#include "app/appcore.h"

wxString CAppCore::IdentifyDevice(tag_eConnection, const wxString &)
{
    return wxString();
}
