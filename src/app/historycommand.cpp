/*
 * Prints the stored update history. Warnings from reading go to standard error, and an unreadable
 * file ends with the failure code. Each record that passes the optional device filter is either
 * written as its own JSON line or collected into an aligned table under a fixed header row.
 */
#include "app/historycommand.h"

#include "app/progressjson.h"
#include "app/texttable.h"
#include "base/retcodes.h"
#include "discovery/resourcerules.h"
#include "persist/updatehistory.h"

#include <cstdio>

namespace {

// A missing or null key shows as "-". Strings come without quotes, and other values appear as
// their JSON text, e.g. a code of 0 becomes "0".
std::string Text(const JsonObject &record, const char *key)
{
    const auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return "-";
    return found->is_string() ? found->get<std::string>() : found->dump();
}

} // namespace

int RunHistoryCommand(bool json, const wxString &device)
{
    const CUpdateHistory history = ReadUpdateHistory();
    for (const std::string &warning : history.m_warnings)
        std::fprintf(stderr, "tindra: %s\n", warning.c_str());
    if (!history.m_strError.empty()) {
        std::fprintf(stderr, "tindra: the history cannot be read: %s\n", history.m_strError.c_str());
        return RET_UPDATE_FAILED;
    }
    std::vector<std::vector<std::string>> rows = {
        {"START", "RESOURCE", "OUTCOME", "EXIT", "FIRMWARE", "VERSION BEFORE", "VERSION AFTER"}};
    for (const JsonObject &record : history.m_records) {
        if (!device.empty() && !IsSameResource(wxString::FromUTF8(Text(record, "resource")), device))
            continue;
        if (json)
            WriteJsonLine(stdout, record);
        else
            rows.push_back({Text(record, "start"), Text(record, "resource"), Text(record, "outcome"),
                Text(record, "code"), Text(record, "firmware"), Text(record, "version_before"),
                Text(record, "version_after")});
    }
    // The header row is printed even when no record matched the device.
    if (!json)
        PrintAlignedTable(stdout, rows);
    std::fflush(stdout);
    return RET_SUCCESS;
}
