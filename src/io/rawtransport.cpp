// The raw socket to a network instrument's SCPI port: a host name or dotted
// address, port 5025. Socket input arrives as events (OnSocket) and is also
// read directly while a wait polls, so an answer is seen even when the wait
// runs inside another yield, where the toolkit's yield does nothing.
#include "app/appcore.h"
#include "app/clock.h"
#include "app/ids.h"
#include "io/rawsocket.h"
#include "io/resolver.h"
#include "io/transport.h"

#include <wx/socket.h>

namespace {

constexpr int kConnectWaits = 4;
constexpr long kConnectWaitMillis = 100;
// The event handler reads in pieces of this size, one poll a buffer's worth:
// a device that streams faster than the tool reads cannot keep a wait past
// its deadline.
constexpr size_t kEventReadBytes = 128;
constexpr size_t kPollReadBytes = 4096;
// A write that makes no progress for this long ends short (the toolkit's own
// default is ten minutes): a device that stopped reading, its TCP window
// shut, must not hold the window. The VISA download has the same bound.
constexpr long kWriteTimeoutSeconds = 10;

class CRawTransport : public CTransport {
public:
    explicit CRawTransport(CAppCore &core) : m_core(core) {}

    bool Open(const wxString &resource) override
    {
        m_core.SilentStatus("OpenComm() CONN_RAW");
        // Resolved through the seam; the address object then holds a dotted address.
        const wxString address = HostResolver().LookUpIPv4(resource);
        if (address.empty() || !m_core.m_ipAddress.Hostname(address)) {
            m_core.ReportChannelError("Invalid Hostname");
            return false;
        }
        if (!m_core.m_ipAddress.Service(kScpiRawPort)) {
            m_core.ReportChannelError("Invalid Service");
            return false;
        }
        if (!m_core.m_pSocketClient && !CreateSocket()) {
            m_core.SETSTATUS("Error: Cannot create a socket client");
            return false;
        }
        return Connect();
    }

    void Close() override
    {
        wxSocketClient *socket = m_core.m_pSocketClient;
        if (!socket)
            return;
        socket->Notify(false);
        socket->Destroy();
        m_core.m_pSocketClient = nullptr;
        m_core.EventOwner()->Unbind(wxEVT_SOCKET, &CAppCore::OnSocket, &m_core, ID_SOCKET);
    }

    bool Send(const wxString &command) override
    {
        wxSocketClient *socket = m_core.m_pSocketClient;
        if (!socket || !socket->IsConnected())
            return false;
        const wxCharBuffer ascii = command.ToAscii('_');
        const uint64_t length = ascii.length();
        return WriteSocketAll(*socket, reinterpret_cast<const uint8_t *>(ascii.data()), length) == length;
    }

    bool Receive() override
    {
        wxSocketClient *socket = m_core.m_pSocketClient;
        if (socket && WaitSocketReadable(*socket, 0))
            ReadSocketInto(*socket, m_core.m_strRxBuffer, kPollReadBytes);
        return m_core.m_strRxBuffer.Find('\n') != wxNOT_FOUND;
    }

    void AwaitInput(unsigned long ms) override
    {
        wxSocketClient *socket = m_core.m_pSocketClient;
        // A closed peer stays readable for ever: there is nothing to wait on then.
        if (socket && socket->IsConnected() && !socket->IsClosed())
            WaitSocketReadable(*socket, static_cast<int>(ms));
        else
            Clock().SleepMillis(ms);
    }

private:
    bool CreateSocket()
    {
        m_core.m_pSocketClient = new wxSocketClient(wxSOCKET_NOWAIT_READ);
        wxSocketClient *socket = m_core.m_pSocketClient;
        wxEvtHandler *owner = m_core.EventOwner();
        owner->Bind(wxEVT_SOCKET, &CAppCore::OnSocket, &m_core, ID_SOCKET);
        socket->SetEventHandler(*owner, ID_SOCKET);
        socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_CONNECTION_FLAG |
            wxSOCKET_LOST_FLAG);
        socket->Notify(true);
        socket->SetFlags(wxSOCKET_NOWAIT_READ);
        socket->SetTimeout(kWriteTimeoutSeconds);
        return true;
    }

    bool Connect()
    {
        wxSocketClient *socket = m_core.m_pSocketClient;
        m_core.SETSTATUS("Connecting ...");
        if (!socket->Connect(m_core.m_ipAddress, false)) {
            // A refused connection can report completion: being connected decides.
            for (int i = 0; i < kConnectWaits && !socket->WaitOnConnect(0, kConnectWaitMillis); ++i) {
            }
        }
        if (!socket->IsConnected()) {
            m_core.SETSTATUS("Not connected");
            return false;
        }
        m_core.SETSTATUS("Connected");
        return true;
    }

    CAppCore &m_core;
};

} // namespace

std::unique_ptr<CTransport> MakeRawTransport(CAppCore &core)
{
    return std::make_unique<CRawTransport>(core);
}

// Only input is read here: the other events need nothing, as a write waits
// for the socket and a lost connection shows in the next write or wait.
void CAppCore::OnSocket(wxSocketEvent &event)
{
    if (event.GetSocketEvent() == wxSOCKET_INPUT && m_pSocketClient)
        ReadSocketInto(*m_pSocketClient, m_strRxBuffer, kEventReadBytes);
}

int64_t CAppCore::WriteAllSocketClient(const uint8_t *data, uint64_t length)
{
    if (!m_pSocketClient || !m_pSocketClient->IsConnected())
        return -1;
    return static_cast<int64_t>(WriteSocketAll(*m_pSocketClient, data, length));
}
