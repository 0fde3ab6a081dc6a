// ST_UPD_TXFER: the download message goes to the device, over the raw socket
// in tenths (one per tick, so the gauge moves) or over VISA in one write.
#include "update/sequencer.h"

#include "base/clock.h"
#include "base/dialogs.h"
#include "base/logger.h"
#include "base/runoptions.h"
#include "discovery/probes.h"
#include "io/channel.h"
#include "update/updatehost.h"
#include "update/updaterules.h"

void CUpdateSequencer::UpdTransfer()
{
    switch (m_updDevice.m_eConnection) {
    case CONN_RAW: UpdTransferRaw(); break;
    case CONN_VISA: UpdTransferVisa(); break;
    case CONN_LEGACYOLD: PollLegacyUpdate(); break;
    default: m_eStateUpd = ST_UPD_CLOSECOMM; break; // CONN_LEGACYNEW: opened and closed, nothing sent
    }
}

bool CUpdateSequencer::IsUsbVisaDevice() const
{
    return m_updDevice.m_eConnection == CONN_VISA && m_strUpdResource.StartsWith("USB");
}

int64_t CUpdateSequencer::NowMillis() const
{
    return Clock().NowMillis().GetValue();
}

void CUpdateSequencer::UpdTransferRaw()
{
    m_host.SETSTATUS("Downloading firmware to device ...");
    const uint64_t sent = static_cast<uint64_t>(m_pTxPos - m_pTxData);
    if (sent < m_nTxSize) {
        const uint64_t block = RawBlockSize(m_nTxSize, m_nTxSize - sent);
        // A short write: the device took nothing for the socket's time-out
        // (it stopped reading), or the connection is gone. Waiting on would
        // only wait for the flash deadline.
        const int64_t written = m_channel.WriteAllSocketClient(m_pTxPos, block);
        if (written < 0 || static_cast<uint64_t>(written) < block) {
            NoteUpdFailure("stopped taking the firmware");
            m_eStateUpd = ST_UPD_CLOSECOMM;
            return;
        }
        m_pTxPos += block;
        m_nProgress += kRawBlockProgress;
        return;
    }
    int64_t code = 0;
    wxString text;
    if (m_channel.GetSystemError(CONN_RAW, code, text) && code != 0) {
        m_channel.CloseCommunication(CONN_RAW);
        ReportTransferError(text);
        m_eStateUpd = ST_UPD_FINISH;
        return;
    }
    // The socket stays open while the device flashes.
    m_llDeadline = NowMillis() + FamilyTimesFor(m_updDevice.m_strIdentity).flashMs;
    m_eStateUpd = ST_UPD_FLASH;
}

void CUpdateSequencer::UpdTransferVisa()
{
    if (IsUsbVisaDevice()) {
        LogUpdate(L"*********", "Before download");
        // Talks to the device once before the download; the answer is not needed.
        m_probes.CanCommunicateWithVisaResource(m_strUpdResource);
    }
    m_host.SETSTATUS("Downloading firmware to device...");
    m_nProgress = 5;
    ShowProgressNow();
    // Followed, the transfer goes out in pieces and the send position follows them.
    IChannel::PieceSent onPiece;
    if (m_pProgressSink)
        onPiece = [this](uint64_t sent) {
            m_pTxPos = m_pTxData + sent;
            ShowProgressNow();
        };
    if (!m_channel.WriteFirmwareOverVisa(m_pTxData, m_nTxSize, onPiece)) {
        NoteUpdFailure("stopped taking the firmware");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    m_host.SETSTATUS("Firmware download finished.");
    int64_t code = 0;
    wxString text;
    const bool answered = m_channel.GetSystemError(CONN_VISA, code, text);
    const bool linkBroken = !answered && m_channel.LinkBroken(CONN_VISA);
    m_channel.CloseCommunication(CONN_VISA);
    if (answered && code != 0) {
        ReportTransferError(text);
        m_eStateUpd = ST_UPD_FINISH;
        return;
    }
    if (linkBroken && IsDeviceReachable()) {
        // The write ended well, but only because the rest of the message
        // fitted into buffers on the way (a socket's, a USB host's): the
        // device broke the link before it took it, and it still answers, so
        // it is not off flashing. Waiting for its flash would wait minutes
        // for nothing.
        NoteUpdFailure("stopped taking the firmware");
        m_eStateUpd = ST_UPD_CLOSECOMM;
        return;
    }
    m_pTxPos = m_pTxData + m_nTxSize;
    m_nProgress = 10;
    ShowProgressNow();
    m_llDeadline = NowMillis() + FamilyTimesFor(m_updDevice.m_strIdentity).flashMs;
    m_eStateUpd = ST_UPD_FLASH;
}

void CUpdateSequencer::ReportTransferError(const wxString &deviceText)
{
    NoteUpdFailure("reported an error while downloading the firmware");
    m_host.SETSTATUS("Error while downloading firmware");
    if (!m_options.m_bSilent)
        ShowMessageBox("Error while downloading firmware\n" + deviceText, "Error", wxOK | wxCENTRE,
            m_host.GetDialogParent());
}
