// What one update came to, as the history records it and a silent run's
// last JSON object tells it: when it ran, on which device, with which file,
// the device's identity before and after, and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <wx/string.h>

struct CUpdateOutcome {
    std::string m_strStart; // UTC, ISO 8601
    std::string m_strEnd;
    wxString m_strResource;
    wxString m_strIdentityBefore; // "*IDN?" before the update; empty when unknown
    wxString m_strIdentityAfter;  // after it; empty when not asked or no answer
    wxString m_strFirmwarePath;
    uint64_t m_nFirmwareSize = 0;
    std::string m_strFirmwareSha256; // empty when the file could not be read
    // "updated", "failed", "skipped" (the device runs the target version),
    // "refused" (the file does not match its checksum file).
    std::string m_strOutcome;
    int m_nRetCode = 0;
    std::string m_strMeaning;
    wxString m_strStatus; // the failure or outcome text the window shows at the end
    wxString m_strReport; // the device's report, one text per line
    bool m_bHasTargetVersion = false;
    wxString m_strTargetVersion;
    wxString m_strReason; // why nothing was sent (skipped, refused)
};

// Now, in UTC, as "2026-12-14T12:34:56Z".
std::string UtcTimestampNow();
