/*
 * Drops every double quote and splits at the first comma, so -113,"Undefined header" gives code
 * -113 and text Undefined header.
 */
#include "io/scpierror.h"

bool ParseSystemError(const wxString &answer, int64_t &code, wxString &text)
{
    wxString unquoted = answer;
    unquoted.Replace("\"", wxEmptyString);
    const int comma = unquoted.Find(',');
    if (comma == wxNOT_FOUND)
        return false;
    wxLongLong_t number = 0;
    if (!unquoted.Left(comma).ToLongLong(&number, 10))
        return false;
    code = number;
    text = unquoted.Mid(comma + 1);
    return true;
}
