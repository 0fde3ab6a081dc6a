// The raw socket to a network instrument's SCPI port: a host name or dotted
// address, port 5025. Socket input arrives as events and is also read
// directly while a wait polls, so an answer is seen even when the wait runs
// inside another yield, where the toolkit's yield does nothing.
#include "base/clock.h"
#include "base/ids.h"
#include "io/channel.h"
#include "io/iohost.h"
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
    explicit CRawTransport(CChannel &channel) : m_channel(channel) {}
    ~CRawTransport() override { Close(); }

    bool Open(const wxString &resource) override
    {
        m_channel.SilentStatus("OpenComm() CONN_RAW");
        // Resolved through the seam; the address object then holds a dotted address.
        const wxString address = HostResolver().LookUpIPv4(resource);
        if (address.empty() || !m_ipAddress.Hostname(address)) {
            m_channel.ReportChannelError("Invalid Hostname");
            return false;
        }
        if (!m_ipAddress.Service(kScpiRawPort)) {
            m_channel.ReportChannelError("Invalid Service");
            return false;
        }
        if (!m_pSocketClient && !CreateSocket()) {
            m_channel.Host().SETSTATUS("Error: Cannot create a socket client");
            return false;
        }
        return Connect();
    }

    void Close() override
    {
        wxSocketClient *socket = m_pSocketClient;
        if (!socket)
            return;
        socket->Notify(false);
        socket->Destroy();
        m_pSocketClient = nullptr;
        if (m_pEventOwner)
            m_pEventOwner->Unbind(wxEVT_SOCKET, &CRawTransport::OnSocket, this, ID_SOCKET);
        m_pEventOwner = nullptr;
    }

    bool Send(const wxString &command) override
    {
        wxSocketClient *socket = m_pSocketClient;
        if (!socket || !socket->IsConnected())
            return false;
        const wxCharBuffer ascii = command.ToAscii('_');
        const uint64_t length = ascii.length();
        return WriteSocketAll(*socket, reinterpret_cast<const uint8_t *>(ascii.data()), length) == length;
    }

    bool Receive() override
    {
        wxString &buffer = m_channel.RxBuffer();
        wxSocketClient *socket = m_pSocketClient;
        if (socket && WaitSocketReadable(*socket, 0))
            ReadSocketInto(*socket, buffer, kPollReadBytes);
        return buffer.Find('\n') != wxNOT_FOUND;
    }

    void AwaitInput(unsigned long ms) override
    {
        wxSocketClient *socket = m_pSocketClient;
        // A closed peer stays readable for ever: there is nothing to wait on then.
        if (socket && socket->IsConnected() && !socket->IsClosed())
            WaitSocketReadable(*socket, static_cast<int>(ms));
        else
            Clock().SleepMillis(ms);
    }

    bool IsOpen() const override { return m_pSocketClient != nullptr; }

    int64_t WriteAll(const uint8_t *data, uint64_t length) override
    {
        if (!m_pSocketClient || !m_pSocketClient->IsConnected())
            return -1;
        return static_cast<int64_t>(WriteSocketAll(*m_pSocketClient, data, length));
    }

private:
    bool CreateSocket()
    {
        m_pSocketClient = new wxSocketClient(wxSOCKET_NOWAIT_READ);
        wxSocketClient *socket = m_pSocketClient;
        m_pEventOwner = m_channel.Host().SocketEventOwner();
        m_pEventOwner->Bind(wxEVT_SOCKET, &CRawTransport::OnSocket, this, ID_SOCKET);
        socket->SetEventHandler(*m_pEventOwner, ID_SOCKET);
        socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_CONNECTION_FLAG |
            wxSOCKET_LOST_FLAG);
        socket->Notify(true);
        socket->SetFlags(wxSOCKET_NOWAIT_READ);
        socket->SetTimeout(kWriteTimeoutSeconds);
        return true;
    }

    bool Connect()
    {
        wxSocketClient *socket = m_pSocketClient;
        IIoHost &host = m_channel.Host();
        host.SETSTATUS("Connecting ...");
        if (!socket->Connect(m_ipAddress, false)) {
            // A refused connection can report completion: being connected decides.
            for (int i = 0; i < kConnectWaits && !socket->WaitOnConnect(0, kConnectWaitMillis); ++i) {
            }
        }
        if (!socket->IsConnected()) {
            host.SETSTATUS("Not connected");
            return false;
        }
        host.SETSTATUS("Connected");
        return true;
    }

    // Only input is read here: the other events need nothing, as a write
    // waits for the socket and a lost connection shows in the next write or
    // wait. Events of another channel's socket go on to its own handler.
    void OnSocket(wxSocketEvent &event)
    {
        if (!m_pSocketClient || event.GetSocket() != m_pSocketClient) {
            event.Skip();
            return;
        }
        if (event.GetSocketEvent() == wxSOCKET_INPUT)
            ReadSocketInto(*m_pSocketClient, m_channel.RxBuffer(), kEventReadBytes);
    }

    CChannel &m_channel;
    wxIPV4address m_ipAddress;
    wxSocketClient *m_pSocketClient = nullptr;
    wxEvtHandler *m_pEventOwner = nullptr;
};

} // namespace

std::unique_ptr<CTransport> MakeRawTransport(CChannel &channel)
{
    return std::make_unique<CRawTransport>(channel);
}
