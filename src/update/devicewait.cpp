// The device after the transfer: it keeps answering while it programs its
// flash, drops off while it reboots, comes back and is given time to become
// ready; then the channel closes and the device is asked for its report.
#include "update/sequencer.h"

#include "base/dialogs.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "base/runoptions.h"
#include "discovery/probes.h"
#include "discovery/resourcerules.h"
#include "io/rawsocket.h"
#include "io/channel.h"
#include "update/exchangefile.h"
#include "update/progresssink.h"
#include "update/updatehost.h"
#include "update/updaterules.h"

namespace {

constexpr uint64_t kStatusAnswerTimeoutMs = 3000;
const wchar_t kReportHeading[] = L"After execution of firmware update the device reports:\n\n";

} // namespace

// Whether the device still answers: a USB device through VISA, every other
// one by a connection to its SCPI port or, for an instrument that serves only
// its VISA protocol (HiSLIP, VXI-11), to the port of its resource.
bool CUpdateSequencer::IsDeviceReachable()
{
    if (IsUsbVisaDevice())
        return m_probes.CanCommunicateWithVisaResource(m_strUpdResource);
    const wxCharBuffer host = m_updDevice.m_strPingHost.mb_str(wxConvLibc);
    if (m_probes.CanConnectToHost(host.data(), kScpiRawPort))
        return true;
    const unsigned short ownPort = LanResourcePort(m_strUpdResource);
    return ownPort != 0 && ownPort != kScpiRawPort && m_probes.CanConnectToHost(host.data(), ownPort);
}

void CUpdateSequencer::UpdFlash()
{
    m_host.SETSTATUS("Flash Programming - Please wait ...");
    const int64_t flashMs = FamilyTimesFor(m_updDevice.m_strIdentity).flashMs;
    const int64_t remaining = m_llDeadline - NowMillis();
    m_nProgress = FlashProgress(remaining, flashMs);
    if (m_options.m_bLogging)
        CWylLogger::Instance()->Log(L"ST_UPD_FLASH", LOG_INFO, L"dDiffTime = %.3f, Progress = %d",
            static_cast<double>(remaining) / static_cast<double>(flashMs), m_nProgress);
    if (remaining <= 0) {
        LogUpdate(L"ST_UPD_FLASH", "Timeout");
        m_eStateUpd = ST_UPD_CLOSECOMM;
    }
    // Tested last: a device that drops off in the tick the time runs out is
    // followed through its reboot (whose deadline has then passed as well).
    if (!IsUsbVisaDevice())
        LogUpdate(L"ST_UPD_FLASH", "Ping->IsReachable...");
    if (!IsDeviceReachable()) {
        if (!IsUsbVisaDevice())
            LogUpdate(L"ST_UPD_FLASH", "Ping->IsReachable = NO --> ST_UPD_REBOOT");
        m_eStateUpd = ST_UPD_REBOOT;
    }
}

void CUpdateSequencer::UpdReboot()
{
    m_host.SETSTATUS("Waiting until flash programming finished and reboot... (can take up to 2 min.)");
    const FamilyTimes times = FamilyTimesFor(m_updDevice.m_strIdentity);
    const int64_t remaining = m_llDeadline - NowMillis();
    m_nProgress = RebootProgress(remaining, times.flashMs);
    if (remaining <= 0) {
        LogUpdate(L"ST_UPD_REBOOT", "Timeout occurred");
        NoteUpdFailure("did not come back");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    if (!IsDeviceReachable())
        return;
    if (IsUsbVisaDevice()) {
        LogUpdate(L"ST_UPD_REBOOT", "Device is back again");
        m_channel.ReopenVisaSession(m_strUpdResource);
    }
    m_llDeadline = NowMillis() + times.readyMs;
    m_eStateUpd = ST_UPD_UPAGAIN;
}

void CUpdateSequencer::UpdUpAgain()
{
    const int64_t readyMs = FamilyTimesFor(m_updDevice.m_strIdentity).readyMs;
    const int64_t remaining = m_llDeadline - NowMillis();
    m_nProgress = ReadyProgress(remaining, readyMs);
    m_host.SETSTATUS(ReadyStatusText(remaining, readyMs));
    if (remaining <= 0) {
        m_channel.RxBuffer().clear();
        m_eStateUpd = ST_UPD_CLOSECOMM;
    }
}

void CUpdateSequencer::UpdCloseComm()
{
    m_host.SETSTATUS("Closing communication channel");
    const tag_eConnection kind = m_updDevice.m_eConnection;
    if (kind == CONN_LEGACYOLD)
        CloseLegacyUpdate();
    else
        m_channel.CloseCommunication(kind);
    if (kind == CONN_LEGACYOLD || kind == CONN_LEGACYNEW)
        CommitLegacyDeviceList();
    m_nProgress += 1;
    m_eStateUpd = ST_UPD_READSTATUS;
}

void CUpdateSequencer::UpdReadStatus()
{
    m_host.SETSTATUS("Initialize peripherals and read status ...");
    const tag_eConnection kind = m_updDevice.m_eConnection;
    // Every failure before the end of the transfer leaves the progress at 10
    // or below: there is nothing to report then. A raw transfer moves the
    // gauge past 10 on its way, so a cut one is told by what is left to send.
    const int kTransferDoneProgress = 10;
    const bool rawTransferCut = kind == CONN_RAW && m_pTxData && m_pTxPos < m_pTxData + m_nTxSize;
    if (kind == CONN_LEGACYOLD && m_nProgress > kTransferDoneProgress) {
        TellLegacyOutcome();
        // What the code means here is the engine's and the sensor's word.
        if (GetProcessRetCode() == RET_SUCCESS)
            SetProcessRetCode(RET_SUCCESS, m_strUpdOutcome.utf8_string() +
                    ": the driver's engine gave no error and the sensor, asked again, runs that version");
        else if (!m_strUpdFailure.empty())
            SetProcessRetCode(GetProcessRetCode(), m_strUpdFailure.utf8_string());
        m_eStateUpd = ST_UPD_FINISH;
        return;
    }
    if (m_nProgress <= kTransferDoneProgress || rawTransferCut || kind == CONN_LEGACYOLD ||
        kind == CONN_LEGACYNEW) {
        m_eStateUpd = ST_UPD_FINISH;
        return;
    }
    const wxString answer = ReadStatusAnswer(kind);
    m_bUpdReported = !answer.empty();
    if (!m_bUpdReported)
        NoteUpdFailure("did not report the outcome of the update");
    m_host.SETSTATUS(wxEmptyString);
    const wxString report = CleanStatusReport(answer);
    SetProcessRetCode(RetCodeForReport(report, GetProcessRetCode()));
    // Who the device is now, asked before the box holds the window.
    if (m_bUpdReported)
        CheckVersionAfterUpdate(kind);
    if (!m_options.m_bSilent) {
        const long icon = report.Contains("!") ? wxICON_ERROR : wxICON_INFORMATION;
        ShowDeviceReport(report, icon);
    }
    if (m_pProgressSink)
        m_pProgressSink->OnReport(report);
    m_outcome.m_strReport = report;
    // The outcome stays on the status line after the box, as a failure does.
    if (GetProcessRetCode() == RET_SUCCESS)
        m_strUpdOutcome = "Update done: " + m_updDevice.m_strResource;
    else if (GetProcessRetCode() == RET_MISMATCH)
        NoteUpdFailure("reports a model mismatch");
    if (m_options.m_bSilent && !m_options.m_strExchangeFile.empty())
        WriteReportToExchangeFile(report);
    m_eStateUpd = ST_UPD_FINISH;
}

// A report that cannot be written is not lost without a word: the exit
// status stays as the device's report makes it, but the caller is told.
void CUpdateSequencer::WriteReportToExchangeFile(const wxString &report)
{
    const wxString &path = m_options.m_strExchangeFile;
    m_bExchangeWritten = WriteExchangeFile(path, report);
    if (m_bExchangeWritten)
        return;
    LogUpdate(L"ST_UPD_READSTATUS", "The exchange file " + path + " could not be written");
    m_host.WarnCaller("the report could not be written to the exchange file " + path);
}

void CUpdateSequencer::ShowDeviceReport(const wxString &report, long icon)
{
    ShowMessageBox(kReportHeading + report, "Firmware Update Status", wxOK | icon, m_host.GetDialogParent());
}

wxString CUpdateSequencer::ReadStatusAnswer(tag_eConnection kind)
{
    const wxString address = m_updDevice.m_strAddress.empty() ? m_strUpdResource : m_updDevice.m_strAddress;
    if (!m_channel.OpenCommunication(kind, address))
        return wxString();
    wxString answer;
    m_channel.RxBuffer().clear();
    m_channel.SendCommand(kind, "SYST:FWUP:STAT?\n");
    if (m_channel.WaitRxCompleteLineWithTimeout(kind, kStatusAnswerTimeoutMs))
        answer = m_channel.RxBuffer();
    m_channel.CloseCommunication(kind);
    return answer;
}
