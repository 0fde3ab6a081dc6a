#include "update/exchangefile.h"

#include <wx/file.h>
#include <wx/log.h>

namespace {
constexpr int kExchangeFileMode = 0646;
}

bool WriteExchangeFile(const wxString &path, const wxString &report)
{
    wxLogNull quiet; // a path that cannot be created is not reported
    wxFile file;
    if (!file.Create(path, true, kExchangeFileMode))
        return false;
    const bool written = file.Write(report + "\n", wxConvUTF8);
    return file.Close() && written;
}
