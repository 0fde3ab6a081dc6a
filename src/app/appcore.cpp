/*
 * Builds and tears down the parts of a run and serves them as a host without a window. The
 * constructor builds three channels over the shared driver libraries and connection kind, each
 * with its own legacy session, then one probe set per channel, then the sequencer over the update
 * channel and its probes. Status texts go to an optional progress sink and then to the log in
 * silent mode or to a status line. A silent run must pass the firmware-path check before it
 * starts. Teardown closes the raw sockets before the libraries and settings go, and may run twice.
 */
#include "app/appcore.h"

#include "base/clock.h"
#include "base/ids.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "discovery/resourcerules.h"
#include "discovery/probes.h"
#include "persist/assoc.h"
#include "persist/updatehistory.h"
#include "app/progressjson.h"
#include "ui/statusblink.h"
#include "update/progresssink.h"
#include "update/sequencer.h"

#include <cstdio>
#include <wx/filename.h>

// The timers carry ID_TIMER_SCAN and ID_TIMER_UPDATE, the ids that CAppDlg::OnTimer switches on.
CAppCore::CAppCore(wxEvtHandler *timerOwner, bool logging, bool silent, wxString resource, wxString firmware,
    wxString exchange)
    : m_options{silent, logging, resource, firmware, exchange, false, wxString(), false}
    , m_pEventOwner(timerOwner)
    , m_tmrScan(timerOwner, ID_TIMER_SCAN)
    , m_tmrUpdate(timerOwner, ID_TIMER_UPDATE)
    , m_hostNames(*this)
{
    // Every OpenCommunication of the update's channel sets the kind the file
    // filter follows, as the window's device selection does.
    m_pUpdateChannel = std::make_unique<CChannel>(*this, m_libraries, m_updateLegacySession, &m_connectionKind);
    // The scan and add channels write the same shared connection kind as the update channel.
    m_pScanChannel = std::make_unique<CChannel>(*this, m_libraries, m_scanLegacySession, &m_connectionKind);
    m_pAddChannel = std::make_unique<CChannel>(*this, m_libraries, m_addLegacySession, &m_connectionKind);
    // The update probes use the update channel, the same one the sequencer is given.
    m_pUpdateProbes = std::make_unique<CProbes>(*m_pUpdateChannel, m_libraries, m_hostNames);
    // The scan identifies the VISA devices of a pass side by side.
    m_pScanProbes = std::make_unique<CProbes>(*m_pScanChannel, m_libraries, m_hostNames, this);
    m_pAddProbes = std::make_unique<CProbes>(*m_pAddChannel, m_libraries, m_hostNames);
    // Built last because it holds references to the update channel and probes made above.
    m_pSequencer = std::make_unique<CUpdateSequencer>(*this, *m_pUpdateChannel, *m_pUpdateProbes, m_libraries,
        m_updateLegacySession, m_options);
}

CAppCore::~CAppCore()
{
    // Idempotent: CAppDlg has already released everything in its own order.
    ReleaseOwnedResources();
}

void CAppCore::SetProgressSink(IUpdateProgressSink *sink)
{
    m_pProgressSink = sink;
    // The sequencer gets the same sink, and null detaches both.
    m_pSequencer->SetProgressSink(sink);
}

void CAppCore::SetTargetVersion(bool given, const wxString &version, bool force)
{
    m_options.m_bHasTargetVersion = given;
    // An old version is cleared when none is given.
    m_options.m_strTargetVersion = given ? version : wxString();
    m_options.m_bForce = force;
}

bool CAppCore::SETSTATUS(const wxString &text)
{
    // The sink hears every status text, silent or not.
    if (m_pProgressSink)
        m_pProgressSink->OnStatus(text);
    if (m_options.m_bSilent) {
        if (m_options.m_bLogging)
            CWylLogger::Instance()->Log(L"SETSTATUS", LOG_INFO, L"%s", text.wc_str());
        return true;
    }
    // The core's GetStatusLine is null, so a non-silent run without a window shows nothing here.
    if (IStatusLine *line = GetStatusLine())
        ShowStatusWithBlink(*line, text, Clock());
    return true;
}

bool CAppCore::CheckSilentArguments()
{
    const wxString &firmware = m_options.m_strSilentFirmware;
    if (m_options.m_bLogging) {
        CWylLogger *log = CWylLogger::Instance();
        log->Log(L"Constructor", LOG_INFO, L"SilentMode: Firmware = '%s'", firmware.wc_str());
        log->Log(L"Constructor", LOG_INFO, L"SilentMode: Resource = '%s'", m_options.m_strSilentResource.wc_str());
        log->Log(L"Constructor", LOG_INFO, L"SilentMode: Exchange = '%s'", m_options.m_strExchangeFile.wc_str());
    }
    // FileExists is false for a folder, so a folder falls through to the DirExists cause text.
    // Both cases return false.
    if (wxFileName::FileExists(firmware))
        return true;
    if (m_options.m_bLogging)
        CWylLogger::Instance()->Log(L"Constructor", LOG_INFO, L"File %s not found", firmware.wc_str());
    // A folder exists, but is no firmware file: say so, not "does not exist".
    if (wxFileName::DirExists(firmware))
        SetProcessRetCause(std::string(firmware.utf8_str()) + " is a folder, not a firmware file");
    return false;
}

bool CAppCore::StartSilentRun()
{
    if (CheckSilentArguments())
        return true;
    // RequestClose does nothing in the core; CAppDlg overrides it to close the window.
    SetProcessRetCode(RET_FIRMWARE_MISSING);
    RequestClose();
    return false;
}

void CAppCore::WarnCaller(const wxString &text)
{
    if (!m_options.m_bSilent)
        return;
    // Only silent runs write here, flushed at once so the line is not held in a buffer.
    std::fprintf(stderr, "tindra: %s\n", text.utf8_str().data());
    std::fflush(stderr);
}

CDeviceInfo *CAppCore::GetDeviceInCharge(wxString &resource, wxString &firmware)
{
    resource = ResourceToOpen(m_options.m_strSilentResource);
    firmware = m_options.m_strSilentFirmware;
    // The record belongs to the sequencer, and the caller gets a pointer into it.
    return &m_pSequencer->SilentDevice();
}

wxString CAppCore::SelectedDeviceText()
{
    return m_pSequencer->UpdateDevice().m_strResource;
}

void CAppCore::StartUpdateTimer(int intervalMs)
{
    // Continuous: it fires every intervalMs until StopUpdateTimer. In the window, each tick runs
    // UpdateSequencerTick.
    m_tmrUpdate.Start(intervalMs, wxTIMER_CONTINUOUS);
}

void CAppCore::StopUpdateTimer()
{
    m_tmrUpdate.Stop();
}

bool CAppCore::RecordUpdate(const CUpdateOutcome &outcome)
{
    std::string error;
    if (AppendToUpdateHistory(HistoryRecord(outcome), error))
        return true;
    const std::string text = "the update history could not be written: " + error;
    // Written to standard error even in windowed mode, unlike WarnCaller's texts.
    std::fprintf(stderr, "tindra: %s\n", text.c_str());
    if (m_options.m_bLogging)
        CWylLogger::Instance()->Log(L"History", LOG_INFO, L"%s", wxString::FromUTF8(text).wc_str());
    return false;
}

void CAppCore::StartScanTimerOnce(int delayMs)
{
    // One shot. In the window, its tick queues an auto-scan button event.
    m_tmrScan.StartOnce(delayMs);
}

void CAppCore::ReleaseOwnedResources()
{
    // A raw socket still open would deliver its events to a handler that is going.
    for (CChannel *channel : {m_pUpdateChannel.get(), m_pScanChannel.get(), m_pAddChannel.get()})
        channel->CloseCommunication(CONN_RAW);
    m_pSequencer->ReleaseFirmwareData();
    m_libraries.Release();
    m_settings.Release(); // writes pending changes to the file
    CAssoc::Destroy();
}
