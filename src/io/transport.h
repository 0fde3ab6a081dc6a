// One transport's side of the channel operations, one class per kind and one
// file per kind (raw socket, VISA, legacy driver); one object per channel,
// which owns its session. The channel (io/channel.h) dispatches to it and
// owns the receive buffer the transport appends to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <wx/string.h>

class CChannel;

class CTransport {
public:
    virtual ~CTransport() = default;
    // True when the channel is open.
    virtual bool Open(const wxString &resource) = 0;
    virtual void Close() = 0;
    // True when the command was sent.
    virtual bool Send(const wxString &command) = 0;
    // One poll: appends what arrived to the receive buffer; true when the
    // buffer holds a line feed.
    virtual bool Receive() = 0;
    // Blocks for at most `ms` until input may have arrived, so a wait never
    // spins; a transport whose poll already waits returns at once.
    virtual void AwaitInput(unsigned long ms) = 0;
    // Whether a session (or socket object) is held.
    virtual bool IsOpen() const = 0;
    // Whether the last Open failed because this account may not open the
    // device (it is there: never to be taken for an absent one).
    virtual bool OpenDenied() const { return false; }
    // Whether the session broke since it was opened: an exchange failed for
    // another reason than a time-out, so nothing more will come through it.
    virtual bool LinkBroken() const { return false; }
    // A transport whose poll waits by itself waits at most `ms` in the next
    // poll; the others ignore it.
    virtual void LimitNextPoll(unsigned long) {}
    // Block writes of the raw socket and of VISA; the others have none.
    virtual int64_t WriteAll(const uint8_t *, uint64_t) { return -1; }
    virtual bool WriteFirmware(const uint8_t *, uint64_t, const std::function<void(uint64_t)> &) { return false; }
    virtual void Reopen(const wxString &) {}
};

std::unique_ptr<CTransport> MakeRawTransport(CChannel &channel);
std::unique_ptr<CTransport> MakeVisaTransport(CChannel &channel);
std::unique_ptr<CTransport> MakeLegacyTransport(CChannel &channel);
// CONN_UNDEF: nothing opens, sending succeeds without sending, nothing arrives.
std::unique_ptr<CTransport> MakeNoTransport(CChannel &channel);
