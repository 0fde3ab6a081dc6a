// The update sequencer, one state per tick of the update timer: the start of an
// update, reading the file, opening the channel, the legacy-mode check and
// the end of an update. The transfer and the waits for the device are in
// update/transfer.cpp and update/devicewait.cpp.
#include "update/sequencer.h"

#include "base/clock.h"
#include "base/dialogs.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "base/runoptions.h"
#include "discovery/probes.h"
#include "discovery/scanner.h"
#include "io/channel.h"
#include "io/libraries.h"
#include "update/fwupdatedata.h"
#include "update/progresssink.h"
#include "update/checksum.h"
#include "update/suitability.h"
#include "update/updatehost.h"
#include "update/updaterules.h"

#include <algorithm>
#include <wx/filefn.h>
#include <wx/filename.h>

namespace {

constexpr int kUpdateTickMillis = 400;
constexpr int kRescanDelayMillis = 1500;
const wchar_t kDownloadCommand[] = L"*CLS;:SYST:FWUP";
// Added to the last status text of a windowed update whose record could not
// be written (the host has said why on standard error and in the log).
const wchar_t kHistoryNotWritten[] = L" (not written to the history)";
// A device whose error queue never reports "no error" must not keep the
// tick for ever; a real queue holds far fewer entries.
constexpr int kMaxErrorQueueReads = 64;
const wchar_t kUpdFailedPrefix[] = L"Update failed: ";
const wchar_t kErrorPrefix[] = L"Error: ";

bool IsLegacyKind(tag_eConnection kind)
{
    return kind == CONN_LEGACYOLD || kind == CONN_LEGACYNEW;
}

bool IsWaitState(tag_eStateUpd state)
{
    return state == ST_UPD_FLASH || state == ST_UPD_REBOOT || state == ST_UPD_UPAGAIN;
}

} // namespace

CUpdateSequencer::CUpdateSequencer(IUpdateHost &host, IChannel &channel, IDeviceProbes &probes,
    CDriverLibraries &libraries, CSharedLegacySession &legacySession, const CRunOptions &options)
    : m_host(host)
    , m_channel(channel)
    , m_probes(probes)
    , m_libraries(libraries)
    , m_legacySession(legacySession)
    , m_options(options)
{
}

CUpdateSequencer::~CUpdateSequencer()
{
    ReleaseFirmwareData();
}

void CUpdateSequencer::ReleaseFirmwareData()
{
    delete m_pFWData;
    m_pFWData = nullptr;
    m_pTxData = nullptr;
    m_nTxSize = 0;
}

void CUpdateSequencer::StartUpdate()
{
    m_eStateUpd = ST_UPD_START;
    m_host.StartUpdateTimer(kUpdateTickMillis);
}

bool CUpdateSequencer::IsUpdateRunning() const
{
    return m_eStateUpd >= ST_UPD_START && m_eStateUpd <= ST_UPD_CLOSECOMM;
}

bool CUpdateSequencer::HoldsDeviceList() const
{
    return ScanMustWaitForUpdate(m_eStateUpd);
}

void CUpdateSequencer::UpdateSequencerTick()
{
    if (m_bInUpdTimer)
        return;
    m_bInUpdTimer = true;
    if (m_options.m_bLogging)
        LogStatemachine(m_eStateUpd);
    const tag_eStateUpd tickState = m_eStateUpd;
    if (m_pProgressSink)
        m_pProgressSink->OnPhase(UpdatePhaseOf(tickState));

    switch (m_eStateUpd) {
    case ST_UPD_IDLE: UpdIdle(); break;
    case ST_UPD_START: UpdStart(); break;
    case ST_UPD_GETDATA: UpdGetData(); break;
    case ST_UPD_OPENCOMM: UpdOpenComm(); break;
    case ST_UPD_CHKLEGLOCK: UpdCheckLegacyLock(); break;
    case ST_UPD_TXFER: UpdTransfer(); break;
    case ST_UPD_FLASH: UpdFlash(); break;
    case ST_UPD_REBOOT: UpdReboot(); break;
    case ST_UPD_UPAGAIN: UpdUpAgain(); break;
    case ST_UPD_CLOSECOMM: UpdCloseComm(); break;
    case ST_UPD_READSTATUS: UpdReadStatus(); break;
    case ST_UPD_FINISH: UpdFinish(); break;
    case ST_UPD_FINISHSILENT: UpdFinishSilent(); break;
    default: m_eStateUpd = ST_UPD_IDLE; break; // ST_UPD_CHECKTXFER, ST_UPD_UNDEF and the serial names
    }

    ReportProgress(tickState);
    ShowGaugeValue();
    m_bInUpdTimer = false;
}

void CUpdateSequencer::ShowProgressNow()
{
    ReportProgress(ST_UPD_UNDEF);
    ShowGaugeValue();
}

void CUpdateSequencer::ShowGaugeValue()
{
    if (m_options.m_bSilent)
        return;
    m_host.ShowProgress(m_nProgress);
}

// The time left is told for the wait the tick worked on, as long as it lasts:
// a tick that ends a wait has already set the next one's deadline.
void CUpdateSequencer::ReportProgress(tag_eStateUpd tickState)
{
    if (!m_pProgressSink)
        return;
    UpdateProgress progress;
    progress.percent = m_nProgress;
    progress.totalBytes = m_nTxSize;
    if (m_pTxData && m_pTxPos)
        progress.sentBytes = static_cast<uint64_t>(m_pTxPos - m_pTxData);
    if (IsWaitState(tickState) && m_eStateUpd == tickState)
        progress.remainingMs = std::max<int64_t>(0, m_llDeadline - NowMillis());
    m_pProgressSink->OnProgress(progress);
}

void CUpdateSequencer::LogStatemachine(tag_eStateUpd state)
{
    static int nSeq = 1;
    CWylLogger *log = CWylLogger::Instance();
    log->Log(L"CmdLineStatus", LOG_INFO, L"OnTimer(%4d) ", nSeq++);
    log->Log(L"CmdLineStatus", LOG_INFO, L"%s", StateUpdName(state).wc_str());
}

void CUpdateSequencer::LogUpdate(const wchar_t *category, const wxString &text)
{
    if (m_options.m_bLogging)
        CWylLogger::Instance()->Log(category, LOG_INFO, L"%s", text.wc_str());
}

void CUpdateSequencer::UpdStart()
{
    if (m_libraries.IsVisaAvailable()) {
        // A fresh default resource manager session for every update.
        m_libraries.CloseVisaResourceManager();
        m_libraries.OpenVisaResourceManager();
    }
    SetProcessRetCode(RET_UPDATE_FAILED);
    delete m_pFWData;
    m_pFWData = nullptr;
    m_pTxData = m_pTxPos = nullptr;
    m_nTxSize = 0;
    m_nProgress = 0;
    m_llDeadline = 0;
    m_strUpdFailure.clear();
    m_strStartError.clear();
    m_bExchangeWritten = false;
    SetProcessRetCause(std::string());
    m_bUpdReported = false;
    m_strLegacyLastText.clear();
    m_strLegacyError.clear();
    m_strUpdOutcome.clear();

    m_bOutcomePending = false;
    m_bHistoryFailed = false;
    if (m_options.m_bSilent) {
        // A sensor the legacy driver lists is updated through the driver's
        // engine, as from the window; any other resource through VISA.
        tag_eConnection kind = CONN_VISA;
        if (!FindInLegacyDeviceList(m_libraries, m_options.m_strSilentResource, kind))
            kind = CONN_VISA;
        m_silentDevice.m_eConnection = kind;
        m_silentDevice.m_strResource = m_options.m_strSilentResource;
        m_silentDevice.m_strIdentity = m_probes.IdentifyDevice(kind, m_options.m_strSilentResource);
    }
    // A refusal to open is told by the open below, not by the identification.
    m_probes.TakeDeniedResources();
    wxString resource, selectedFirmware;
    const CDeviceInfo *record = m_host.GetDeviceInCharge(resource, selectedFirmware);
    if (!record) {
        m_eStateUpd = ST_UPD_FINISHSILENT;
        return;
    }
    wxString firmware = m_host.TakeFirmwarePathForUpdate();
    if (!m_options.m_bSilent) {
        firmware.Trim(true).Trim(false);
        if (firmware.empty()) {
            FailStart("Error: A filename must be given for 'Firmware'");
            return;
        }
        if (!wxFileExists(firmware)) {
            FailStart("Error: The specified 'Firmware' file does not exist");
            return;
        }
    }
    if (record->m_eConnection == CONN_LEGACYOLD) {
        if (!HasHeader(firmware, kLegacyFirmwareHeader)) {
            FailStart("Error: The selected device needs an *.XLA file");
            return;
        }
    } else if (!HasHeader(firmware, kScpiFirmwareHeader)) {
        FailStart("Error: The selected device needs an *.QVU file");
        return;
    }

    if (!MayUpdate(*record, firmware))
        return;

    // From here on the update works on its own copy: a rescan may destroy the
    // list's records, never this one.
    m_updDevice = *record;
    m_bOutcomePending = true;
    m_strUpdResource = resource;
    m_strUpdFirmware = firmware;
    m_host.EnableElementsOnUpdate(false);
    m_eStateUpd = ST_UPD_GETDATA;
}

void CUpdateSequencer::UpdGetData()
{
    m_host.SETSTATUS("Reading firmware file");
    m_pFWData = new CFWUpdateData(m_strUpdFirmware);
    if (m_pFWData->IsOkay())
        m_pTxData = m_pFWData->GetSCPI(kDownloadCommand, &m_nTxSize);
    if (!m_pTxData) {
        // Vanished, cut short or too large since the check: as unreadable.
        m_nTxSize = 0;
        m_strUpdFailure = "Update failed: the firmware file " + wxFileName(m_strUpdFirmware).GetFullName() +
            " could not be read";
        m_eStateUpd = ST_UPD_FINISH;
        return;
    }
    m_pTxPos = m_pTxData;
    m_eStateUpd = ST_UPD_OPENCOMM;
}

void CUpdateSequencer::UpdOpenComm()
{
    m_host.SETSTATUS("Opening communication channel");
    CDeviceInfo &device = m_updDevice;
    const tag_eConnection kind = device.m_eConnection;
    if (IsLegacyKind(kind))
        LockLegacyDeviceList();
    if (kind == CONN_RAW || kind == CONN_VISA) {
        if (m_options.m_bSilent)
            m_host.SETSTATUS(kind == CONN_RAW ? "CONN_RAW" : "CONN_VISA");
        const wxString host = PingHostFromResource(device.m_strResource);
        if (m_options.m_bSilent)
            m_host.SETSTATUS("strPingHost = " + host);
        if (!host.empty())
            device.m_strPingHost = host;
    }
    if (kind == CONN_LEGACYOLD) {
        OpenLegacyUpdate();
        return;
    }
    const wxString address = device.m_strAddress.empty() ? m_strUpdResource : device.m_strAddress;
    if (m_channel.OpenCommunication(kind, address)) {
        m_nProgress = 0;
        m_eStateUpd = ST_UPD_CHKLEGLOCK;
    } else if (m_channel.OpenDenied(kind)) {
        // There, but not ours to open: said with the fix, never as if absent.
        SetProcessRetCode(RET_NO_CHANNEL);
        NoteUpdFailure(MayNotOpenReason());
        SetProcessRetCause(MayNotOpenText(m_updDevice.m_strResource).utf8_string());
        m_host.WarnCaller(MayNotOpenText(m_updDevice.m_strResource));
        m_eStateUpd = ST_UPD_CLOSECOMM;
    } else {
        SetProcessRetCode(RET_NO_CHANNEL);
        if (m_options.m_bSilent && kind == CONN_VISA && !m_libraries.IsVisaAvailable()) {
            // Not the device's fault: there was nothing to reach it with.
            m_strUpdFailure = "Update failed: no VISA library could be loaded";
            m_host.WarnCaller("none of the VISA libraries could be loaded (tried " +
                CDriverLibraries::VisaLibraryNamesText() + ")");
        }
        NoteUpdFailure("could not be opened");
        m_eStateUpd = ST_UPD_CLOSECOMM;
    }
}

void CUpdateSequencer::FailStart(const wxString &errorText)
{
    m_host.SETSTATUS(errorText);
    m_strStartError = errorText;
    m_eStateUpd = ST_UPD_FINISHSILENT;
}

void CUpdateSequencer::NoteUpdFailure(const wxString &what)
{
    if (m_strUpdFailure.empty())
        m_strUpdFailure = kUpdFailedPrefix + m_updDevice.m_strResource + " " + what;
}

// Some sensors can be switched into a legacy mode in which they speak only
// the older sensor protocol and cannot be updated: two harmless commands
// then leave an error other than the tolerated ones.
void CUpdateSequencer::UpdCheckLegacyLock()
{
    const CDeviceInfo &device = m_updDevice;
    if (device.m_strIdentity.Contains("XLD") || device.m_strIdentity.Contains("XLC2") ||
        IsLegacyKind(device.m_eConnection)) {
        m_nProgress = 0;
        m_eStateUpd = ST_UPD_TXFER;
        return;
    }
    bool locked = false;
    bool noAnswer = false;
    for (const wchar_t *command : {L"INIT:CONT OFF\n", L"ABORT\n"}) {
        if (m_eStateUpd != ST_UPD_CHKLEGLOCK)
            break;
        const LegacyCheckResult result = UpdLegacyLockPass(command);
        locked = locked || result == LEGACY_CHECK_LOCKED;
        noAnswer = noAnswer || result == LEGACY_CHECK_NO_ANSWER;
    }
    if (m_eStateUpd == ST_UPD_CHKLEGLOCK) {
        m_nProgress = 0;
        m_eStateUpd = ST_UPD_TXFER;
        return;
    }
    // A device that stopped answering is not a locked sensor: no hint for it.
    if (noAnswer && !locked) {
        SetProcessRetCode(RET_LEGACY_CHECK_NO_ANSWER);
        NoteUpdFailure("did not answer");
        return;
    }
    SetProcessRetCode(RET_LEGACY_LOCKED);
    NoteUpdFailure("is locked in its legacy mode");
    if (!m_options.m_bSilent)
        ShowMessageBox("Sensor is in LEGACY mode.\n\nSince the LEGACY mode is exclusive, the sensor\n"
                       "cannot be updated in this mode!\n\nPlease reboot the unit (preferably power cycle it)\n"
                       "and repeat the firmware update.",
            "Hint", wxOK | wxCENTRE, m_host.GetDialogParent());
}

CUpdateSequencer::LegacyCheckResult CUpdateSequencer::UpdLegacyLockPass(const wchar_t *command)
{
    const tag_eConnection kind = m_updDevice.m_eConnection;
    LegacyCheckResult result = LEGACY_CHECK_PASSED;
    int64_t code = 0;
    wxString text;
    // Empty the error queue first, so the answer below belongs to the command.
    for (int reads = 0; reads < kMaxErrorQueueReads; ++reads) {
        if (!m_channel.GetSystemError(kind, code, text)) {
            m_eStateUpd = ST_UPD_CLOSECOMM;
            result = LEGACY_CHECK_NO_ANSWER;
            break;
        }
        if (code == 0)
            break;
    }
    m_channel.SendCommand(kind, command);
    if (!m_channel.GetSystemError(kind, code, text)) {
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return LEGACY_CHECK_NO_ANSWER;
    }
    if (code != 0 && !IsToleratedLegacyCheckError(text)) {
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return LEGACY_CHECK_LOCKED;
    }
    return result;
}

bool CUpdateSequencer::MayUpdate(const CDeviceInfo &record, const wxString &firmware)
{
    m_outcome = CUpdateOutcome();
    m_outcome.m_strStart = UtcTimestampNow();
    m_outcome.m_strResource = record.m_strResource;
    m_outcome.m_strIdentityBefore = record.m_strIdentity;
    wxFileName absolute(firmware);
    absolute.MakeAbsolute();
    m_outcome.m_strFirmwarePath = absolute.GetFullPath();
    m_outcome.m_bHasTargetVersion = m_options.m_bSilent && m_options.m_bHasTargetVersion;
    m_outcome.m_strTargetVersion = m_options.m_strTargetVersion;

    const wxString running = IdentityVersion(record.m_strIdentity);
    if (m_outcome.m_bHasTargetVersion && !m_options.m_bForce && !record.m_strIdentity.empty() &&
        SameVersion(running, m_options.m_strTargetVersion)) {
        const wxString reason = record.m_strResource + " runs version " + running + " already: nothing was sent";
        std::string hex;
        Sha256OfFile(firmware, hex, m_outcome.m_nFirmwareSize);
        m_outcome.m_strFirmwareSha256 = hex;
        EndWithoutUpdate("skipped", "Update skipped: " + reason, RET_NO_UPDATE_STARTED,
            "the device runs the target version already: nothing was sent");
        return false;
    }

    // A damaged download never reaches the device.
    const ChecksumCheck check = CheckFirmwareChecksum(firmware);
    m_outcome.m_strFirmwareSha256 = check.sha256;
    m_outcome.m_nFirmwareSize = check.size;
    const wxString refusal = ChecksumRefusalText(check.verdict, firmware);
    if (refusal.empty())
        return true;
    const wxString name = wxFileName(firmware).GetFullName();
    EndWithoutUpdate("refused", refusal, RET_FIRMWARE_MISSING,
        check.verdict == ChecksumVerdict::Malformed
            ? "the checksum file " + name.utf8_string() + ".sha256 is not a SHA-256 checksum of the firmware file: "
                                                          "nothing was sent"
            : "the firmware file does not match its checksum file " + name.utf8_string() + ".sha256: nothing was sent");
    return false;
}

void CUpdateSequencer::EndWithoutUpdate(const char *outcome, const wxString &reason, int retCode,
    const std::string &meaning)
{
    SetProcessRetCode(retCode, meaning);
    m_outcome.m_strReason = reason;
    // Told and kept as a failure's text is, through the rescan.
    m_strUpdFailure = reason;
    TellOutcome(outcome);
    m_eStateUpd = ST_UPD_FINISH;
}

bool CUpdateSequencer::TellOutcome(const char *outcome)
{
    m_outcome.m_strEnd = UtcTimestampNow();
    m_outcome.m_strOutcome = outcome;
    m_outcome.m_nRetCode = GetProcessRetCode();
    m_outcome.m_strMeaning = ProcessRetCodeMeaning(m_outcome.m_nRetCode);
    m_outcome.m_strStatus = m_strUpdFailure.empty() ? m_strUpdOutcome : m_strUpdFailure;
    if (m_pProgressSink)
        m_pProgressSink->OnOutcome(m_outcome);
    m_bHistoryFailed = !m_host.RecordUpdate(m_outcome);
    return !m_bHistoryFailed;
}

void CUpdateSequencer::CheckVersionAfterUpdate(tag_eConnection kind)
{
    const wxString address = m_updDevice.m_strAddress.empty() ? m_strUpdResource : m_updDevice.m_strAddress;
    m_outcome.m_strIdentityAfter = m_probes.IdentifyDevice(kind, address);
    if (!m_outcome.m_bHasTargetVersion || GetProcessRetCode() != RET_SUCCESS)
        return;
    const wxString running = IdentityVersion(m_outcome.m_strIdentityAfter);
    if (SameVersion(running, m_options.m_strTargetVersion))
        return;
    const wxString failure = "Update failed: " + m_updDevice.m_strResource + " still runs " +
        (m_outcome.m_strIdentityAfter.empty() ? wxString("an unknown version (no answer to \"*IDN?\")") : running);
    m_strUpdFailure = failure;
    SetProcessRetCode(RET_UPDATE_FAILED, failure.utf8_string());
}

void CUpdateSequencer::UpdFinish()
{
    if (m_bOutcomePending) {
        m_bOutcomePending = false;
        TellOutcome(GetProcessRetCode() == RET_SUCCESS ? "updated" : "failed");
    }
    // A failed update says so, and the text stays; a silent run logs its
    // failure too.
    const wxString told = m_strUpdFailure.empty() ? m_strUpdOutcome : m_strUpdFailure;
    m_host.SETSTATUS(m_bHistoryFailed && !m_options.m_bSilent ? told + kHistoryNotWritten : told);
    m_bHistoryFailed = false;
    if (!m_options.m_bSilent)
        m_host.StartScanTimerOnce(kRescanDelayMillis);
    // A scan asked for during the update runs with this one.
    m_eStateUpd = ST_UPD_FINISHSILENT;
}

void CUpdateSequencer::UpdFinishSilent()
{
    m_host.EnableElementsOnUpdate(true);
    // What went wrong, in the words of the window's failure texts, for the
    // last line of a silent run. A skipped or refused update has its own
    // meaning already.
    wxString cause;
    if (m_strUpdFailure.StartsWith(kUpdFailedPrefix))
        cause = m_strUpdFailure.Mid(wxStrlen(kUpdFailedPrefix));
    else if (m_strUpdFailure.empty() && m_strStartError.StartsWith(kErrorPrefix)) {
        cause = m_strStartError.Mid(wxStrlen(kErrorPrefix)); // "The selected device ..." within a sentence
        cause = cause.Left(1).Lower() + cause.Mid(1);
    }
    if (!cause.empty())
        SetProcessRetCause(std::string(cause.utf8_str()));
    if (m_pProgressSink && m_options.m_bSilent && !m_options.m_strExchangeFile.empty())
        m_pProgressSink->OnReportWritten(m_bExchangeWritten);
    // A failed update leaves the gauge where it failed, never at the full mark.
    if (m_bUpdReported)
        m_nProgress = 100;
    m_eStateUpd = ST_UPD_IDLE;
}

void CUpdateSequencer::UpdIdle()
{
    m_nProgress = 0;
    m_host.StopUpdateTimer();
    m_silentDevice.m_eConnection = CONN_UNDEF;
    m_silentDevice.m_strResource.clear();
    m_silentDevice.m_strIdentity.clear();
    m_silentDevice.m_strAddress.clear();
    m_silentDevice.m_strPingHost.clear();
    if (m_options.m_bSilent)
        m_host.RequestClose();
}
