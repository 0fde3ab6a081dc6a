/*
 * Builds the numbered keys of a history and reads and writes a history as a list of strings that
 * ends at an empty value. It also prepares typed text and the clear-history question for the
 * callers that hold the lists.
 */
#include "persist/history.h"

#include "base/mtsfmt.h"

#include <wx/confbase.h>

namespace {
// The question names at most this many files; more are shown as "...".
constexpr size_t kFilesNamedInQuestion = 4;
} // namespace

wxString HistoryKey(const wxString &prefix, int index)
{
    // Prefix "FWFile" and index 5 give "FWFile05".
    return mtsFmt::Format(L"%s%02d", prefix.wc_str(), index);
}

wxArrayString ReadHistory(const wxConfigBase &config, const wxString &prefix)
{
    wxArrayString entries;
    for (int i = 0; i < kMaxSavedHistoryEntries; ++i) {
        const wxString value = config.Read(HistoryKey(prefix, i), wxString());
        if (value.empty())
            break;
        entries.Add(value);
    }
    return entries;
}

void WriteHistory(wxConfigBase &config, const wxString &prefix, const wxArrayString &entries)
{
    int i = 0;
    for (; i < kMaxSavedHistoryEntries && i < static_cast<int>(entries.size()); ++i)
        config.Write(HistoryKey(prefix, i), entries[i]);
    // With 99 or more entries the stop key is "<prefix>99", which ReadHistory never reaches
    // anyway.
    config.Write(HistoryKey(prefix, i), wxString());
}

wxString TrimmedEntry(const wxString &text)
{
    wxString trimmed(text);
    trimmed.Trim(true).Trim(false);
    return trimmed;
}

int FindEntryNoCase(const wxArrayString &entries, const wxString &text)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].IsSameAs(text, false))
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

wxString ClearHistoryMessage(const wxArrayString &entries)
{
    wxString message;
    for (size_t i = 0; i < entries.size() && i < kFilesNamedInQuestion; ++i) {
        if (i > 0 && !message.empty())
            message += "\n";
        message += entries[i];
    }
    // With six entries the message is four lines, then "...", a blank line and the question. An
    // empty list gives only the blank line and the question.
    if (entries.size() > kFilesNamedInQuestion)
        message += "\n...";
    message += "\n\nDo you want to clear the list of files?";
    return message;
}
