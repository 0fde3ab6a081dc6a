/*
 * Keeps the process's return code, an optional meaning bound to that code, and a separate cause in
 * file-scope state. The code starts as RET_NO_UPDATE_STARTED. ProcessRetCodeMeaning prefers the
 * stored meaning only for the code currently set; otherwise RetCodeMeaning gives the fixed text.
 */
#include "base/retcodes.h"

namespace {
int g_nRetCode = RET_NO_UPDATE_STARTED;
std::string g_strRetMeaning;
std::string g_strRetCause;
}

void SetProcessRetCause(const std::string &cause)
{
    // The cause does not depend on the code: setting a new code leaves it as it is.
    g_strRetCause = cause;
}

const std::string &GetProcessRetCause()
{
    return g_strRetCause;
}

void SetProcessRetCode(int code)
{
    g_nRetCode = code;
    // Clearing here stops a meaning given with an earlier code from being reported for this one.
    g_strRetMeaning.clear();
}

void SetProcessRetCode(int code, const std::string &meaning)
{
    g_nRetCode = code;
    g_strRetMeaning = meaning;
}

std::string ProcessRetCodeMeaning(int code)
{
    // For example, after SetProcessRetCode(-5, "no report"), asking for -5 gives "no report" and
    // asking for -2 gives the general text.
    if (code == g_nRetCode && !g_strRetMeaning.empty())
        return g_strRetMeaning;
    return RetCodeMeaning(code);
}

int GetProcessRetCode()
{
    return g_nRetCode;
}

const char *RetCodeMeaning(int code)
{
    switch (code) {
    case RET_NO_UPDATE_STARTED: return "no update was started";
    case RET_SUCCESS: return "the device's report contains \"Success\"";
    case RET_INVALID_CMDLINE: return "invalid command line";
    case RET_NO_CHANNEL: return "no device in charge, or its connection could not be opened";
    case RET_FIRMWARE_MISSING: return "the firmware file named with -f does not exist";
    case RET_MISMATCH: return "the device's report contains \"match\": the file does not suit the device";
    case RET_UPDATE_FAILED:
        return "the update failed: an unusable firmware file, a failed transfer, an error right after the "
               "transfer, no report, or a report without \"Success\"";
    case RET_LEGACY_LOCKED:
        return "the device is locked in its legacy mode, or answered that check with an unexpected error";
    case RET_LEGACY_CHECK_NO_ANSWER: return "the device stopped answering the error query of the legacy-mode check";
    case RET_NO_DISPLAY: return "no display can be opened, so the window cannot start";
    default: return "an unknown return code";
    }
}
