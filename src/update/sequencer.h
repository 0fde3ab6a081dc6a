// The update sequencer: a state machine driven by the update timer, one state
// per tick (update/sequencer.cpp, transfer.cpp, devicewait.cpp and
// legacyupdate.cpp). It owns everything of an update: the state, the
// firmware data and the transfer position, the progress, the deadline, its
// own copy of the device record with the resource and path, the record of a
// silent run, and the re-entry flag. It talks to the rest through a channel,
// the probes, the driver libraries and its host.
#pragma once

#include "discovery/deviceinfo.h"
#include "update/stateupd.h"
#include "update/updateoutcome.h"

#include <cstdint>
#include <wx/string.h>

class CDriverLibraries;
class CFWUpdateData;
class IChannel;
class IDeviceProbes;
class IUpdateProgressSink;
class IUpdateHost;
struct CRunOptions;
struct CSharedLegacySession;

class CUpdateSequencer {
public:
    // `legacySession` is the channel's legacy session, which the driver's
    // update engine shares.
    CUpdateSequencer(IUpdateHost &host, IChannel &channel, IDeviceProbes &probes, CDriverLibraries &libraries,
        CSharedLegacySession &legacySession, const CRunOptions &options);
    ~CUpdateSequencer();
    CUpdateSequencer(const CUpdateSequencer &) = delete;
    CUpdateSequencer &operator=(const CUpdateSequencer &) = delete;

    // Sets ST_UPD_START and starts the update timer; every tick of that
    // timer runs UpdateSequencerTick.
    void StartUpdate();
    void UpdateSequencerTick();
    void LogStatemachine(tag_eStateUpd state);

    // True from ST_UPD_START until the update has closed its channel.
    bool IsUpdateRunning() const;
    // True from ST_UPD_START up to ST_UPD_FINISH: the update works on a
    // record of the device list, so a scan has to wait.
    bool HoldsDeviceList() const;
    tag_eStateUpd State() const { return m_eStateUpd; }
    int32_t Progress() const { return m_nProgress; }
    uint64_t TxSize() const { return m_nTxSize; }
    // What made the last update fail and on which device ("Update failed:
    // ... could not be opened"), empty while nothing failed. The window keeps
    // it on the status line until the user acts, then clears it; a silent
    // run's log is not given it.
    const wxString &UpdFailure() const { return m_strUpdFailure; }
    // What the window keeps on its status line after an update until the
    // user acts: its failure, else its outcome ("Update done: ..."), else
    // nothing. ClearUpdFailure clears both.
    const wxString &UpdEndText() const { return m_strUpdFailure.empty() ? m_strUpdOutcome : m_strUpdFailure; }
    void ClearUpdFailure()
    {
        m_strUpdFailure.clear();
        m_strUpdOutcome.clear();
    }
    // A silent run's device: filled when its update starts, emptied at the end.
    CDeviceInfo &SilentDevice() { return m_silentDevice; }
    // The update's own copy of the record it runs on.
    const CDeviceInfo &UpdateDevice() const { return m_updDevice; }

    // Someone who follows the update (update/progresssink.h); null for nobody.
    void SetProgressSink(IUpdateProgressSink *sink) { m_pProgressSink = sink; }

    // Deletes the firmware data; part of the controller's tear-down.
    void ReleaseFirmwareData();

private:
    enum LegacyCheckResult { LEGACY_CHECK_PASSED, LEGACY_CHECK_LOCKED, LEGACY_CHECK_NO_ANSWER };

    // The work of each state, one state per tick.
    void UpdStart();
    void UpdGetData();
    void UpdOpenComm();
    void UpdCheckLegacyLock();
    LegacyCheckResult UpdLegacyLockPass(const wchar_t *command);
    void UpdTransfer();
    void UpdTransferRaw();
    void UpdTransferVisa();
    void UpdFlash();
    void UpdReboot();
    void UpdUpAgain();
    void UpdCloseComm();
    void UpdReadStatus();
    void UpdFinish();
    void UpdFinishSilent();
    void UpdIdle();
    wxString ReadStatusAnswer(tag_eConnection kind);
    void ShowDeviceReport(const wxString &report, long icon);
    void WriteReportToExchangeFile(const wxString &report);
    void ReportTransferError(const wxString &deviceText);
    // The first failure of an update is the one told: "Update failed: " and
    // the device's list text, followed by `what`.
    void NoteUpdFailure(const wxString &what);
    // A check before the update's start failed: the status line tells it,
    // and the update goes to its end.
    void FailStart(const wxString &errorText);
    bool IsUsbVisaDevice() const;
    bool IsDeviceReachable();
    int64_t NowMillis() const;
    // The progress shows at once, not only at the end of the tick: on the
    // window's gauge, and to whoever follows the update.
    void ShowProgressNow();
    void ShowGaugeValue();
    void ReportProgress(tag_eStateUpd tickState);
    // The legacy driver's update engine (update/legacyupdate.cpp).
    void LockLegacyDeviceList();
    void CommitLegacyDeviceList();
    void OpenLegacyUpdate();
    void PollLegacyUpdate();
    void CloseLegacyUpdate();
    void TellLegacyOutcome();
    void LogUpdate(const wchar_t *category, const wxString &text);
    // Before anything is sent: a silent run's device that runs the target
    // version already is left alone, a file that does not match its checksum
    // file is refused. True when the update may go on.
    bool MayUpdate(const CDeviceInfo &record, const wxString &firmware);
    // After the report: the device is asked who it is now; with a target
    // version it must run that one.
    void CheckVersionAfterUpdate(tag_eConnection kind);
    // Ends an update before anything was sent, recorded as `outcome`.
    void EndWithoutUpdate(const char *outcome, const wxString &reason, int retCode, const std::string &meaning);
    // Completes the outcome, tells it and records it in the history; false
    // when the history could not be written.
    bool TellOutcome(const char *outcome);

    IUpdateHost &m_host;
    IChannel &m_channel;
    IDeviceProbes &m_probes;
    CDriverLibraries &m_libraries;
    CSharedLegacySession &m_legacySession;
    const CRunOptions &m_options;
    IUpdateProgressSink *m_pProgressSink = nullptr;

    tag_eStateUpd m_eStateUpd = ST_UPD_UNDEF;
    CFWUpdateData *m_pFWData = nullptr;
    uint8_t *m_pTxData = nullptr;
    uint8_t *m_pTxPos = nullptr;
    uint64_t m_nTxSize = 0;
    int32_t m_nProgress = 0;
    int64_t m_llDeadline = 0;
    // The update's own copy of its device record, the resource to open and
    // the firmware path, taken at ST_UPD_START: a rescan while an update
    // runs cannot take them away.
    CDeviceInfo m_updDevice;
    wxString m_strUpdResource;
    wxString m_strUpdFirmware;
    CDeviceInfo m_silentDevice;
    wxString m_strUpdFailure;
    // The error text of a check that stopped the update before it began.
    wxString m_strStartError;
    // A silent run wrote its exchange file.
    bool m_bExchangeWritten = false;
    // What a legacy sensor's engine said: its last text, and its first text
    // that begins with "Error" (empty when none did). The outcome of the
    // update is told in m_strUpdOutcome, which the window shows at its end.
    wxString m_strLegacyLastText;
    wxString m_strLegacyError;
    wxString m_strUpdOutcome;
    // Only an update whose device gave its report shows 100 on the gauge.
    bool m_bUpdReported = false;
    // What the update came to, for the history; recorded once the update
    // has started, at its end.
    CUpdateOutcome m_outcome;
    bool m_bOutcomePending = false;
    bool m_bHistoryFailed = false; // its record could not be written
    // Set while a tick runs: a nested event loop (a message box, a wait for
    // an answer) may deliver the next tick before this one has finished.
    bool m_bInUpdTimer = false;
};
