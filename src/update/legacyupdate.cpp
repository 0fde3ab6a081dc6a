// The legacy sensor branches of the sequencer: the driver's own update engine
// reads the ".xla" file and does the work; each tick polls it once. The
// driver's device list stays locked from the opening to the closing of the
// channel, whatever happens in between.
#include "update/sequencer.h"

#include "base/logger.h"
#include "base/retcodes.h"
#include "base/runoptions.h"
#include "discovery/probes.h"
#include "io/channel.h"
#include "io/libraries.h"
#include "io/xlacalls.h"
#include "update/exchangefile.h"
#include "update/fwustate.h"
#include "update/progresssink.h"
#include "update/updatehost.h"
#include "update/updaterules.h"

#include <algorithm>
#include <cstring>
#include <wx/filename.h>

namespace {

constexpr int kLegacyIdleProgress = 99;
// Sensors of this kind report no useful percentage: their gauge stays at the half.
constexpr int kXla2Progress = 50;

} // namespace

void CUpdateSequencer::LockLegacyDeviceList()
{
    xla::LockDeviceList(m_libraries.LegacyLib());
}

void CUpdateSequencer::CommitLegacyDeviceList()
{
    xla::CommitDeviceList(m_libraries.LegacyLib());
}

void CUpdateSequencer::OpenLegacyUpdate()
{
    if (m_options.m_bSilent)
        m_host.SETSTATUS("CONN_LEGACYOLD --> XlaUpdateOpen");
    const int64_t result = xla::UpdateOpen(m_libraries.LegacyLib(), m_strUpdResource, m_strUpdFirmware, &m_legacySession.m_lLegacySession);
    if (result != 0) {
        if (m_options.m_bSilent)
            m_host.SETSTATUS("XlaUpdateOpen unsuccessful");
        NoteUpdFailure("could not be opened");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    if (m_legacySession.m_lLegacySession == 0) {
        if (m_options.m_bSilent)
            m_host.SETSTATUS("XlaUpdateOpen session == 0");
        SetProcessRetCode(RET_NO_CHANNEL);
        NoteUpdFailure("could not be opened");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    m_nProgress = 0;
    m_eStateUpd = ST_UPD_CHKLEGLOCK;
}

void CUpdateSequencer::PollLegacyUpdate()
{
    CWylLogger *log = m_options.m_bLogging ? CWylLogger::Instance() : nullptr;
    const wxString text = xla::UpdateGetInfoText(m_libraries.LegacyLib(), m_legacySession.m_lLegacySession);
    m_host.SETSTATUS(text);
    if (!text.empty())
        m_strLegacyLastText = text;
    if (m_strLegacyError.empty() && text.StartsWith("Error"))
        m_strLegacyError = text;
    if (log)
        log->Log(L"XlaUpdateGetInfoText", LOG_INFO, L"***LEGACY*** Text = '%s'", text.wc_str());

    int32_t state = FWUST_IDLE;
    xla::UpdateGetState(m_libraries.LegacyLib(), m_legacySession.m_lLegacySession, &state);
    if (log)
        log->Log(L"XlaUpdateGetState", LOG_INFO, L"***LEGACY*** %d = %s", state, GetFWUStateText(state).wc_str());
    if (state == FWUST_IDLE) {
        if (log)
            log->Log(L"XlaUpdateGetProgress", LOG_INFO, L"***LEGACY*** FWUST_IDLE");
        m_nProgress = kLegacyIdleProgress;
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    const int32_t progress =
        static_cast<int32_t>(xla::UpdateGetProgress(m_libraries.LegacyLib(), m_legacySession.m_lLegacySession));
    if (log)
        log->Log(L"XlaUpdateGetProgress", LOG_INFO, L"***LEGACY*** Progress = %d", progress);
    // The engine may say 100 before it is idle, or go idle between the two
    // questions: the gauge keeps below the idle value until then, so it
    // never goes back from 100 to 99.
    m_nProgress = std::min(progress, kLegacyIdleProgress);
    if (m_host.SelectedDeviceText().Contains("XLA2"))
        m_nProgress = kXla2Progress;
}

// The engine ends the same way whether the sensor took the firmware or not:
// its error texts, and the version the sensor reports when asked again, tell
// which. Only a sensor that runs the version the file's name gives counts as
// updated for certain (return code 0).
void CUpdateSequencer::TellLegacyOutcome()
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
    // A silent run's target version, else the one the file's name gives.
    const wxString version = m_outcome.m_bHasTargetVersion
        ? m_options.m_strTargetVersion
        : VersionFromFirmwareName(wxFileName(m_strUpdFirmware).GetFullName());
    if (!version.empty()) {
        const wxString identity = m_probes.IdentifyDevice(CONN_LEGACYOLD, m_strUpdResource);
        m_outcome.m_strIdentityAfter = identity;
        if (identity.empty()) {
            NoteUpdFailure("did not come back");
            return;
        }
        m_host.ShowDeviceIdentity(device, identity);
        if (!SameVersion(IdentityVersion(identity), version)) {
            NoteUpdFailure("still runs version " + IdentityVersion(identity) + ", not " + version);
            return;
        }
        SetProcessRetCode(RET_SUCCESS);
        m_strUpdOutcome = "Update done: " + device + " runs version " + version;
    } else {
        // Nothing tells the version: the engine's word is all there is.
        m_strUpdOutcome = "Update done: " + device + " reported no error";
    }
    m_bUpdReported = true;
    m_host.SETSTATUS(m_strUpdOutcome);
    // The engine's last text is the sensor's report, in the window's box and
    // in a silent run's exchange file.
    m_outcome.m_strReport = m_strLegacyLastText;
    if (m_pProgressSink)
        m_pProgressSink->OnReport(m_strLegacyLastText);
    if (!m_options.m_bSilent)
        ShowDeviceReport(m_strLegacyLastText, wxICON_INFORMATION);
    else if (!m_options.m_strExchangeFile.empty())
        WriteReportToExchangeFile(m_strLegacyLastText);
}

void CUpdateSequencer::CloseLegacyUpdate()
{
    xla::UpdateClose(m_libraries.LegacyLib(), &m_legacySession.m_lLegacySession);
}
