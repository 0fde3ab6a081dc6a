// A channel to one device at a time: the only way the tool talks to a
// device. It owns its receive buffer and its connection kind, and one
// transport per kind (io/transport.h), each owning its session. Every
// operation names the kind it works on; a kind outside 0 to 3 is CONN_UNDEF
// (nothing opens, sending succeeds without sending, nothing arrives).
//
// The scan's probes, the manual add and the update each have a channel of
// their own, so a scan and an update never share a receive buffer.
#pragma once

#include "io/connection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <wx/string.h>

class CDriverLibraries;
class CTransport;
class IIoHost;

// What the update sequencer and the probes need of a channel.
class IChannel {
public:
    virtual ~IChannel() = default;
    // True when the channel is open. Sets the channel's connection kind.
    virtual bool OpenCommunication(tag_eConnection kind, const wxString &resource) = 0;
    virtual bool CloseCommunication(tag_eConnection kind) = 0;
    // True when the command was sent.
    virtual bool SendCommand(tag_eConnection kind, const wxString &command) = 0;
    // One poll: appends what arrived to the receive buffer; true when it holds a line feed.
    virtual bool Received(tag_eConnection kind) = 0;
    // Polls until a whole line is in the buffer or the time is up, letting
    // events run meanwhile; true when the line came.
    virtual bool WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t timeoutMs) = 0;
    // Asks "SYST:ERR?" and parses the answer; false when none came. A legacy
    // sensor is not asked: its queues are emptied and the call is false.
    virtual bool GetSystemError(tag_eConnection kind, int64_t &code, wxString &text) = 0;
    // The raw socket's whole-block write; -1 when no socket is connected.
    virtual int64_t WriteAllSocketClient(const uint8_t *data, uint64_t length) = 0;
    // The download message over VISA in one write, and the VISA session
    // opened again once a USB device is back after its reboot. Given
    // `onPiece`, the message goes out in pieces (the device still receives
    // one message) and `onPiece` is told the bytes sent after each.
    using PieceSent = std::function<void(uint64_t sent)>;
    virtual bool WriteFirmwareOverVisa(const uint8_t *data, uint64_t size, const PieceSent &onPiece = {}) = 0;
    virtual void ReopenVisaSession(const wxString &resource) = 0;
    // Empties the receive buffer before a question (for kinds 0 to 3), and a
    // legacy sensor's result queues while its session is open.
    virtual void DiscardPendingInput(tag_eConnection kind) = 0;
    // Whether the session of `kind` broke since it was opened (the device or
    // the way to it gave up), as opposed to a device that only keeps silent.
    virtual bool LinkBroken(tag_eConnection kind) = 0;
    // Whether the last open of `kind` failed because this account may not
    // open the device.
    virtual bool OpenDenied(tag_eConnection kind) { (void)kind; return false; }
    // What arrived since the buffer was last emptied.
    virtual wxString &RxBuffer() = 0;
};

// The legacy driver's session of the update's channel is also the session of
// the driver's own update engine: the engine opens and closes it, the sensor
// channel's operations use it meanwhile. Shared on purpose, by this object.
struct CSharedLegacySession {
    int64_t m_lLegacySession = 0;
};

// The connection kind the file dialog's filter follows: set by the window
// when a device is selected, and by every OpenCommunication of a channel
// given it. Shared on purpose, by this object.
struct CSharedConnectionKind {
    tag_eConnection m_eConnection = CONN_UNDEF;
};

class CChannel : public IChannel {
public:
    // `legacySession` is the legacy transport's session (shared with the
    // update engine for the update's channel); `sharedKind` may be null.
    CChannel(IIoHost &host, CDriverLibraries &libraries, CSharedLegacySession &legacySession,
        CSharedConnectionKind *sharedKind = nullptr);
    ~CChannel() override;
    CChannel(const CChannel &) = delete;
    CChannel &operator=(const CChannel &) = delete;

    bool OpenCommunication(tag_eConnection kind, const wxString &resource) override;
    bool CloseCommunication(tag_eConnection kind) override;
    bool SendCommand(tag_eConnection kind, const wxString &command) override;
    bool Received(tag_eConnection kind) override;
    bool WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t timeoutMs) override;
    bool GetSystemError(tag_eConnection kind, int64_t &code, wxString &text) override;
    int64_t WriteAllSocketClient(const uint8_t *data, uint64_t length) override;
    bool WriteFirmwareOverVisa(const uint8_t *data, uint64_t size, const PieceSent &onPiece = {}) override;
    void ReopenVisaSession(const wxString &resource) override;
    void DiscardPendingInput(tag_eConnection kind) override;
    bool LinkBroken(tag_eConnection kind) override;
    bool OpenDenied(tag_eConnection kind) override;
    wxString &RxBuffer() override { return m_strRxBuffer; }

    // The kind of the last OpenCommunication.
    tag_eConnection Connection() const { return m_eConnection; }
    // A wait's polls that wait by themselves (VISA reads) end at most
    // `graceMs` after the wait's own end; by default they run their course.
    void SetPollOverrunLimit(unsigned long graceMs) { m_ulPollOverrunMs = graceMs; }
    // Whether the transport of `kind` holds an open session (or socket object).
    bool IsOpen(tag_eConnection kind);

    // For the transports.
    IIoHost &Host() { return m_host; }
    CDriverLibraries &Libraries() { return m_libraries; }
    CSharedLegacySession &LegacySession() { return m_legacySession; }
    // A text shown only in a silent run; a failure the window shows in a box.
    void SilentStatus(const wxString &text);
    void ReportChannelError(const wxString &text);
    // Lets pending events run (the console application's yield).
    static void LetEventsRun();

private:
    CTransport &Transport(tag_eConnection kind);

    IIoHost &m_host;
    CDriverLibraries &m_libraries;
    CSharedLegacySession &m_legacySession;
    CSharedConnectionKind *m_pSharedKind;
    wxString m_strRxBuffer;
    tag_eConnection m_eConnection = CONN_UNDEF;
    unsigned long m_ulPollOverrunMs = 0; // 0: no limit
    std::unique_ptr<CTransport> m_pRawTransport;
    std::unique_ptr<CTransport> m_pVisaTransport;
    std::unique_ptr<CTransport> m_pLegacyTransport;
    std::unique_ptr<CTransport> m_pNoTransport;
};
