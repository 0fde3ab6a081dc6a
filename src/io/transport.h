// One transport's side of the channel operations, one object per kind and
// one file per kind (raw socket, VISA, legacy driver). The controller keeps
// the sessions, the socket and the receive buffer as its own members; a
// transport works on them, and the channel operations in io/channels.cpp
// dispatch to it.
#pragma once

#include <memory>
#include <wx/string.h>

class CAppCore;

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
};

std::unique_ptr<CTransport> MakeRawTransport(CAppCore &core);
std::unique_ptr<CTransport> MakeVisaTransport(CAppCore &core);
std::unique_ptr<CTransport> MakeLegacyTransport(CAppCore &core);
// CONN_UNDEF: nothing opens, sending succeeds without sending, nothing arrives.
std::unique_ptr<CTransport> MakeNoTransport(CAppCore &core);
