// Writes one record to the log and reports whether the log file could be
// opened. Exit status 0 means the run itself went on unharmed.
#include "base/logger.h"

#include <cstdio>
#include <wx/init.h>

int main()
{
    wxInitializer wx;
    CWylLogger *logger = CWylLogger::Instance();
    logger->Log(L"Probe", LOG_INFO, L"record %d", 1);
    std::printf("%s\n", logger->IsOpen() ? "open" : "silent");
    CWylLogger::Close();
    return 0;
}
