/*
 * Returns the firmware dialog's wildcard string, a file-type pair plus an all-files pair, chosen
 * only by connection kind.
 */
#include "ui/firmwarefilter.h"

wxString FirmwareFileFilter(tag_eConnection connection)
{
    if (connection == CONN_LEGACYOLD)
        return "Firmware files (*.xla)|*.xla|All files (*.*)|*.*";
    return "Firmware files (*.qvu)|*.qvu|All files (*.*)|*.*";
}
