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
    for (int id : {static_cast<int>(ID_RESCAN_NETWORK), static_cast<int>(ID_RESCAN)})
        if (waiting == id || asked == id)
            return id;
    return asked != 0 ? asked : waiting;
}
