// tindra --history: the update history (persist/updatehistory.h) on
// standard output, newest last: aligned columns, or with --json each record
// as it is stored. --device keeps the records of one resource (letter case
// aside). A damaged line is skipped with a warning on standard error.
#pragma once

#include <wx/string.h>

// 0 when the history could be read (also when it is empty or missing), -5
// (251) when the file is there but cannot be read.
int RunHistoryCommand(bool json, const wxString &device);
