// The legacy sensor branches of the sequencer: the driver's own update engine
// reads the ".xla" file and does the work; each tick polls it once. The
// driver's device list stays locked from the opening to the closing of the
// channel, whatever happens in between.
#include "app/appcore.h"

#include "app/logger.h"
#include "app/retcodes.h"
#include "io/xlacalls.h"
#include "update/fwustate.h"
#include "update/updaterules.h"

#include <cstring>
#include <wx/filename.h>

namespace {

constexpr int kLegacyIdleProgress = 99;
// Sensors of this kind report no useful percentage: their gauge stays at the half.
constexpr int kXla2Progress = 50;

} // namespace

void CAppCore::LockLegacyDeviceList()
{
    xla::LockDeviceList(m_pLegacyLib);
}

void CAppCore::CommitLegacyDeviceList()
{
    xla::CommitDeviceList(m_pLegacyLib);
}

void CAppCore::OpenLegacyUpdate()
{
    if (m_bSilent)
        SETSTATUS("CONN_LEGACYOLD --> XlaUpdateOpen");
    const int64_t result = xla::UpdateOpen(m_pLegacyLib, m_strUpdResource, m_strUpdFirmware, &m_lLegacySession);
    if (result != 0) {
        if (m_bSilent)
            SETSTATUS("XlaUpdateOpen unsuccessful");
        NoteUpdFailure("could not be opened");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    if (m_lLegacySession == 0) {
        if (m_bSilent)
            SETSTATUS("XlaUpdateOpen session == 0");
        SetProcessRetCode(RET_NO_CHANNEL);
        NoteUpdFailure("could not be opened");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    m_nProgress = 0;
    m_eStateUpd = ST_UPD_CHKLEGLOCK;
}

void CAppCore::PollLegacyUpdate()
{
    CWylLogger *log = m_bLogging ? CWylLogger::Instance() : nullptr;
    const wxString text = xla::UpdateGetInfoText(m_pLegacyLib, m_lLegacySession);
    SETSTATUS(text);
    if (!text.empty())
        m_strLegacyLastText = text;
    if (m_strLegacyError.empty() && text.StartsWith("Error"))
        m_strLegacyError = text;
    if (log)
        log->Log(L"XlaUpdateGetInfoText", LOG_INFO, L"***LEGACY*** Text = '%s'", text.wc_str());

    int32_t state = FWUST_IDLE;
    xla::UpdateGetState(m_pLegacyLib, m_lLegacySession, &state);
    if (log)
        log->Log(L"XlaUpdateGetState", LOG_INFO, L"***LEGACY*** %d = %s", state, GetFWUStateText(state).wc_str());
    if (state == FWUST_IDLE) {
        if (log)
            log->Log(L"XlaUpdateGetProgress", LOG_INFO, L"***LEGACY*** FWUST_IDLE");
        m_nProgress = kLegacyIdleProgress;
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    m_nProgress = static_cast<int32_t>(xla::UpdateGetProgress(m_pLegacyLib, m_lLegacySession));
    if (log)
        log->Log(L"XlaUpdateGetProgress", LOG_INFO, L"***LEGACY*** Progress = %d", m_nProgress);
    if (SelectedDeviceText().Contains("XLA2"))
        m_nProgress = kXla2Progress;
}

// The engine ends the same way whether the sensor took the firmware or not:
// its error texts, and the version the sensor reports when asked again, tell
// which. Only a sensor that runs the version the file's name gives counts as
// updated for certain (return code 0).
void CAppCore::TellLegacyOutcome()
{
    const wxString device = m_updDevice.m_strResource;
    if (!m_strLegacyError.empty()) {
        // The engine's own words say what went wrong; kept short to fit the line.
        wxString reason = m_strLegacyError.Mid(strlen("Error"));
        while (reason.StartsWith(":") || reason.StartsWith(" "))
            reason.Remove(0, 1);
        if (m_strUpdFailure.empty())
            m_strUpdFailure = "Update failed: " + device + ": " + reason;
        return;
    }
    const wxString version = VersionFromFirmwareName(wxFileName(m_strUpdFirmware).GetFullName());
    if (!version.empty()) {
        const wxString identity = IdentifyDevice(CONN_LEGACYOLD, m_strUpdResource);
        if (identity.empty()) {
            NoteUpdFailure("did not come back");
            return;
        }
        if (!IdentityRunsVersion(identity, version)) {
            NoteUpdFailure("still runs version " + identity.AfterLast(',').Trim(true).Trim(false) + ", not " +
                version);
            return;
        }
        SetProcessRetCode(RET_SUCCESS);
        m_strUpdOutcome = "Update done: " + device + " runs version " + version;
    } else {
        // Nothing tells the version: the engine's word is all there is.
        m_strUpdOutcome = "Update done: " + device + " reported no error";
    }
    m_bUpdReported = true;
    SETSTATUS(m_strUpdOutcome);
    ShowDeviceReport(m_strLegacyLastText, wxICON_INFORMATION);
}

void CAppCore::CloseLegacyUpdate()
{
    xla::UpdateClose(m_pLegacyLib, &m_lLegacySession);
}
