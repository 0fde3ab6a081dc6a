/*
 * Scan decisions made on plain strings and request ids: finding a box entry by case-insensitive
 * text, choosing the selection after a scan, merging deferred scan requests, and dropping
 * duplicate LAN routes to one instrument.
 */
#include "discovery/scanrules.h"

#include "base/ids.h"

int FindEntryIgnoringCase(const wxArrayString &entries, const wxString &text)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].CmpNoCase(text) == 0)
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

int EntryToSelectAfterScan(const wxArrayString &entries, const wxString &previous, const wxString &remembered)
{
    int index = wxNOT_FOUND;
    // A non-empty `previous` that is no longer listed falls through to index 0, and `remembered`
    // is not tried.
    if (!previous.empty())
        index = FindEntryIgnoringCase(entries, previous);
    else if (!remembered.empty())
        index = FindEntryIgnoringCase(entries, remembered);
    if (index == wxNOT_FOUND && !entries.empty())
        index = 0;
    return index;
}

int MergeScanRequests(int waiting, int asked)
{
    // ID_RESCAN_NETWORK is checked first. For example, waiting ID_RESCAN with asked
    // ID_RESCAN_NETWORK gives ID_RESCAN_NETWORK. With neither id present, `asked` wins unless it
    // is 0.
    for (int id : {static_cast<int>(ID_RESCAN_NETWORK), static_cast<int>(ID_RESCAN)})
        if (waiting == id || asked == id)
            return id;
    return asked != 0 ? asked : waiting;
}

namespace {
// 0 HiSLIP, 1 VXI-11, 2 SOCKET; -1 for a resource that is not on the LAN.
int LanProtocolRank(const wxString &upperResource, wxString &host)
{
    if (!upperResource.StartsWith(L"TCPIP"))
        return -1;
    const wxString rest = upperResource.AfterFirst(L':').AfterFirst(L':');
    host = rest.BeforeFirst(L':');
    const wxString device = rest.AfterFirst(L':').AfterFirst(L':').BeforeFirst(L':');
    if (host.empty() || device.empty())
        return -1;
    if (upperResource.EndsWith(L"::SOCKET"))
        return 2;
    return device.StartsWith(L"HISLIP") ? 0 : 1;
}
} // namespace

std::vector<bool> ListedOncePerInstrument(const std::vector<wxString> &resources,
                                          const std::vector<wxString> &identities)
{
    std::vector<bool> listed(resources.size(), true);
    std::vector<int> rank(resources.size(), -1);
    std::vector<wxString> host(resources.size());
    for (size_t i = 0; i < resources.size(); ++i)
        if (i < identities.size() && !identities[i].empty())
            rank[i] = LanProtocolRank(resources[i].Upper(), host[i]);
    for (size_t i = 0; i < resources.size(); ++i) {
        // The inner loop stops as soon as entry `i` is dropped.
        for (size_t j = 0; j < resources.size() && listed[i]; ++j) {
            if (i == j || rank[i] < 0 || rank[j] < 0 || host[i] != host[j] || identities[i] != identities[j])
                continue;
            // The better protocol stays; of two alike, the first found.
            if (rank[j] < rank[i] || (rank[j] == rank[i] && j < i))
                listed[i] = false;
        }
    }
    return listed;
}
