// The scan's decisions that need no window: which entry to select after a
// scan, and which request a deferred scan runs as.
#pragma once

#include <vector>
#include <wx/arrstr.h>
#include <wx/string.h>

// The index of the first entry whose text equals `text` without regard to
// letter case, or wxNOT_FOUND.
int FindEntryIgnoringCase(const wxArrayString &entries, const wxString &text);

// The entry to select after a scan: the one selected before, else the one the
// settings remember, else (also when the chosen text is no longer listed) the
// first; wxNOT_FOUND for an empty list.
int EntryToSelectAfterScan(const wxArrayString &entries, const wxString &previous, const wxString &remembered);

// One instrument reached by several LAN resources (HiSLIP, VXI-11, a raw
// socket) is listed once, by the best protocol that answered: HiSLIP, then
// VXI-11, then SOCKET. Two resources reach the same instrument when their
// hosts are equal (without regard to case) and both gave the same, non-empty
// "*IDN?" answer. Per entry of `resources`: whether it is listed.
std::vector<bool> ListedOncePerInstrument(const std::vector<wxString> &resources,
                                          const std::vector<wxString> &identities);

// Which request a deferred scan runs as when another one comes in meanwhile:
// a scan including the network wins over a plain menu rescan, which wins over
// the button and the scan timer (0: nothing was waiting).
int MergeScanRequests(int waiting, int asked);
