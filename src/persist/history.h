// The two histories of the settings file (host names, firmware files): key
// names, the saved-list rules and the texts built from them. No window here;
// the controller moves the lists between its combo boxes and these.
//
// A history is saved under "<prefix>00" to "<prefix>98" in list order; the
// key after the last entry written holds an empty value, so a reader stops
// there. Keys above it that an earlier, longer list left behind stay in the
// file and are never read.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class wxConfigBase;

// Only this many entries are saved; the list in memory has no limit.
constexpr int kMaxSavedHistoryEntries = 99;

// "Hostname07", "FWFile42": the prefix and the index in two digits.
wxString HistoryKey(const wxString &prefix, int index);
// Entries from "<prefix>00" on, up to the first empty value (at most 99).
wxArrayString ReadHistory(const wxConfigBase &config, const wxString &prefix);
// The first 99 entries, then the empty stop key.
void WriteHistory(wxConfigBase &config, const wxString &prefix, const wxArrayString &entries);

// White space cut at both ends: what the histories store of a typed text.
wxString TrimmedEntry(const wxString &text);
// Index of the first entry equal to text without regard to case, or wxNOT_FOUND.
int FindEntryNoCase(const wxArrayString &entries, const wxString &text);

// The question before the firmware history is cleared: its first four
// entries, "..." when there are more, then the question itself.
wxString ClearHistoryMessage(const wxArrayString &entries);
