// In test programs a toolkit assertion fails the running test and its message
// goes to stderr, instead of a dialog that would hang the run.
#pragma once

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/log.h>

inline void FailTestOnWxAssert(const wxString &file, int line, const wxString &func, const wxString &cond,
    const wxString &msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

inline void RouteWxDiagnosticsToTest()
{
    wxSetAssertHandler(FailTestOnWxAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);
}
