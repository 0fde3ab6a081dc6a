// The update sequencer, one state per tick of m_tmrUpdate: the start of an
// update, reading the file, opening the channel, the legacy-mode check and
// the end of an update. The transfer and the waits for the device are in
// update/transfer.cpp and update/devicewait.cpp.
#include "app/appcore.h"

#include "app/clock.h"
#include "app/dialogs.h"
#include "app/logger.h"
#include "app/retcodes.h"
#include "ui/progressgauge.h"
#include "update/fwupdatedata.h"
#include "update/progresssink.h"
#include "update/suitability.h"
#include "update/updaterules.h"

#include <algorithm>
#include <wx/filefn.h>
#include <wx/filename.h>

namespace {

constexpr int kUpdateTickMillis = 400;
constexpr int kRescanDelayMillis = 1500;
const wchar_t kDownloadCommand[] = L"*CLS;:SYST:FWUP";
// A device whose error queue never reports "no error" must not keep the
// tick for ever; a real queue holds far fewer entries.
constexpr int kMaxErrorQueueReads = 64;

// Set while a tick runs: a nested event loop (a message box, a wait for an
// answer) may deliver the next tick before this one has finished.
bool s_bInUpdTimer = false;

bool IsLegacyKind(tag_eConnection kind)
{
    return kind == CONN_LEGACYOLD || kind == CONN_LEGACYNEW;
}

bool IsWaitState(tag_eStateUpd state)
{
    return state == ST_UPD_FLASH || state == ST_UPD_REBOOT || state == ST_UPD_UPAGAIN;
}

} // namespace

void CAppCore::StartUpdate()
{
    m_eStateUpd = ST_UPD_START;
    m_tmrUpdate.Start(kUpdateTickMillis, wxTIMER_CONTINUOUS);
}

bool CAppCore::StartSilentRun()
{
    if (CheckSilentArguments())
        return true;
    SetProcessRetCode(RET_FIRMWARE_MISSING);
    RequestClose();
    return false;
}

bool CAppCore::IsUpdateRunning() const
{
    return m_eStateUpd >= ST_UPD_START && m_eStateUpd <= ST_UPD_CLOSECOMM;
}

void CAppCore::UpdateSequencerTick()
{
    if (s_bInUpdTimer)
        return;
    s_bInUpdTimer = true;
    if (m_bLogging)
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
    s_bInUpdTimer = false;
}

void CAppCore::ShowProgressNow()
{
    ReportProgress(ST_UPD_UNDEF);
    ShowGaugeValue();
}

void CAppCore::ShowGaugeValue()
{
    if (m_bSilent)
        return;
    if (IProgressGauge *gauge = GetProgressGauge())
        gauge->SetValue(m_nProgress);
}

// The time left is told for the wait the tick worked on, as long as it lasts:
// a tick that ends a wait has already set the next one's deadline.
void CAppCore::ReportProgress(tag_eStateUpd tickState)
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

void CAppCore::LogStatemachine(tag_eStateUpd state)
{
    static int nSeq = 1;
    CWylLogger *log = CWylLogger::Instance();
    log->Log(L"CmdLineStatus", LOG_INFO, L"OnTimer(%4d) ", nSeq++);
    log->Log(L"CmdLineStatus", LOG_INFO, L"%s", StateUpdName(state).wc_str());
}

void CAppCore::LogUpdate(const wchar_t *category, const wxString &text)
{
    if (m_bLogging)
        CWylLogger::Instance()->Log(category, LOG_INFO, L"%s", text.wc_str());
}

void CAppCore::EnableElementsOnUpdate(bool)
{
}

void CAppCore::UpdStart()
{
    if (m_bVisaAvailable) {
        // A fresh default resource manager session for every update.
        CloseVisaResourceManager();
        OpenVisaResourceManager();
    }
    SetProcessRetCode(RET_UPDATE_FAILED);
    delete m_pFWData;
    m_pFWData = nullptr;
    m_pTxData = m_pTxPos = nullptr;
    m_nTxSize = 0;
    m_nProgress = 0;
    m_llDeadline = 0;
    m_strUpdFailure.clear();
    m_bUpdReported = false;
    m_strLegacyLastText.clear();
    m_strLegacyError.clear();
    m_strUpdOutcome.clear();

    if (m_bSilent) {
        // A silent run always reaches its device through VISA.
        m_silentDevice.m_eConnection = CONN_VISA;
        m_silentDevice.m_strResource = m_strSilentResource;
        m_silentDevice.m_strIdentity = IdentifyDevice(CONN_VISA, m_strSilentResource);
    }
    wxString resource, selectedFirmware;
    const CDeviceInfo *record = GetDeviceInCharge(resource, selectedFirmware);
    if (!record) {
        m_eStateUpd = ST_UPD_FINISHSILENT;
        return;
    }
    wxString firmware = TakeFirmwarePathForUpdate();
    if (!m_bSilent) {
        firmware.Trim(true).Trim(false);
        if (firmware.empty()) {
            SETSTATUS("Error: A filename must be given for 'Firmware'");
            m_eStateUpd = ST_UPD_FINISHSILENT;
            return;
        }
        if (!wxFileExists(firmware)) {
            SETSTATUS("Error: The specified 'Firmware' file does not exist");
            m_eStateUpd = ST_UPD_FINISHSILENT;
            return;
        }
    }
    if (record->m_eConnection == CONN_LEGACYOLD) {
        if (!HasHeader(firmware, kLegacyFirmwareHeader)) {
            SETSTATUS("Error: The selected device needs an *.XLA file");
            m_eStateUpd = ST_UPD_FINISHSILENT;
            return;
        }
    } else if (!HasHeader(firmware, kScpiFirmwareHeader)) {
        SETSTATUS("Error: The selected device needs an *.QVU file");
        m_eStateUpd = ST_UPD_FINISHSILENT;
        return;
    }

    // From here on the update works on its own copy: a rescan may destroy the
    // list's records, never this one.
    m_updDevice = *record;
    m_strUpdResource = resource;
    m_strUpdFirmware = firmware;
    EnableElementsOnUpdate(false);
    m_eStateUpd = ST_UPD_GETDATA;
}

void CAppCore::UpdGetData()
{
    SETSTATUS("Reading firmware file");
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

void CAppCore::UpdOpenComm()
{
    SETSTATUS("Opening communication channel");
    CDeviceInfo &device = m_updDevice;
    const tag_eConnection kind = device.m_eConnection;
    if (IsLegacyKind(kind))
        LockLegacyDeviceList();
    if (kind == CONN_RAW || kind == CONN_VISA) {
        if (m_bSilent)
            SETSTATUS(kind == CONN_RAW ? "CONN_RAW" : "CONN_VISA");
        const wxString host = PingHostFromResource(device.m_strResource);
        if (m_bSilent)
            SETSTATUS("strPingHost = " + host);
        if (!host.empty())
            device.m_strPingHost = host;
    }
    if (kind == CONN_LEGACYOLD) {
        OpenLegacyUpdate();
        return;
    }
    const wxString address = device.m_strAddress.empty() ? m_strUpdResource : device.m_strAddress;
    if (OpenCommunication(kind, address)) {
        m_nProgress = 0;
        m_eStateUpd = ST_UPD_CHKLEGLOCK;
    } else {
        SetProcessRetCode(RET_NO_CHANNEL);
        NoteUpdFailure("could not be opened");
        m_eStateUpd = ST_UPD_CLOSECOMM;
    }
}

void CAppCore::NoteUpdFailure(const wxString &what)
{
    if (m_strUpdFailure.empty())
        m_strUpdFailure = "Update failed: " + m_updDevice.m_strResource + " " + what;
}

// Some sensors can be switched into a legacy mode in which they speak only
// the older sensor protocol and cannot be updated: two harmless commands
// then leave an error other than the tolerated ones.
void CAppCore::UpdCheckLegacyLock()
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
    if (!m_bSilent)
        ShowMessageBox("Sensor is in LEGACY mode.\n\nSince the LEGACY mode is exclusive, the sensor\n"
                       "cannot be updated in this mode!\n\nPlease reboot the unit (preferably power cycle it)\n"
                       "and repeat the firmware update.",
            "Hint", wxOK | wxCENTRE, GetDialogParent());
}

CAppCore::LegacyCheckResult CAppCore::UpdLegacyLockPass(const wchar_t *command)
{
    const tag_eConnection kind = m_updDevice.m_eConnection;
    LegacyCheckResult result = LEGACY_CHECK_PASSED;
    int64_t code = 0;
    wxString text;
    // Empty the error queue first, so the answer below belongs to the command.
    for (int reads = 0; reads < kMaxErrorQueueReads; ++reads) {
        if (!GetSystemError(kind, code, text)) {
            m_eStateUpd = ST_UPD_CLOSECOMM;
            result = LEGACY_CHECK_NO_ANSWER;
            break;
        }
        if (code == 0)
            break;
    }
    SendCommand(kind, command);
    if (!GetSystemError(kind, code, text)) {
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return LEGACY_CHECK_NO_ANSWER;
    }
    if (code != 0 && !IsToleratedLegacyCheckError(text)) {
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return LEGACY_CHECK_LOCKED;
    }
    return result;
}

void CAppCore::UpdFinish()
{
    // A failed update says so, and the text stays; a silent run logs as ever.
    SETSTATUS(m_bSilent ? wxString() : m_strUpdFailure.empty() ? m_strUpdOutcome : m_strUpdFailure);
    if (!m_bSilent)
        m_tmrScan.StartOnce(kRescanDelayMillis);
    // A scan asked for during the update runs with this one.
    m_eStateUpd = ST_UPD_FINISHSILENT;
}

void CAppCore::UpdFinishSilent()
{
    EnableElementsOnUpdate(true);
    // A failed update leaves the gauge where it failed, never at the full mark.
    if (m_bUpdReported)
        m_nProgress = 100;
    m_eStateUpd = ST_UPD_IDLE;
}

void CAppCore::UpdIdle()
{
    m_nProgress = 0;
    m_tmrUpdate.Stop();
    m_silentDevice.m_eConnection = CONN_UNDEF;
    m_silentDevice.m_strResource.clear();
    m_silentDevice.m_strIdentity.clear();
    m_silentDevice.m_strAddress.clear();
    m_silentDevice.m_strPingHost.clear();
    if (m_bSilent)
        RequestClose();
}
