// The scan's decisions that need no window: which entry to select after a
// scan, and which request a deferred scan runs as.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

// The index of the first entry whose text equals `text` without regard to
// letter case, or wxNOT_FOUND.
int FindEntryIgnoringCase(const wxArrayString &entries, const wxString &text);

// The entry to select after a scan: the one selected before, else the one the
// settings remember, else (also when the chosen text is no longer listed) the
// first; wxNOT_FOUND for an empty list.
int EntryToSelectAfterScan(const wxArrayString &entries, const wxString &previous, const wxString &remembered);

// Which request a deferred scan runs as when another one comes in meanwhile:
// a scan including the network wins over a plain menu rescan, which wins over
// the button and the scan timer (0: nothing was waiting).
int MergeScanRequests(int waiting, int asked);
