// The file filter of the firmware dialog: legacy sensors of the old kind take
// "*.xla" files, every other device (and none) "*.qvu".
#pragma once

#include "io/connection.h"

#include <wx/string.h>

wxString FirmwareFileFilter(tag_eConnection connection);
