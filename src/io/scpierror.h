// The answer to "SYST:ERR?": a number, a comma and a text in double quotes
// (-113,"Undefined header"). Double quotes are dropped everywhere; the part
// before the first comma must be a decimal number, the rest (line ends
// included) is the text.
#pragma once

#include <cstdint>
#include <wx/string.h>

// True and `code`/`text` set when the answer has that form; else both stay.
bool ParseSystemError(const wxString &answer, int64_t &code, wxString &text);
