// The channel operations: each dispatches on the connection kind to its
// transport (io/transport.h).
#include "io/channel.h"

#include "base/clock.h"
#include "base/dialogs.h"
#include "io/iohost.h"
#include "io/libraries.h"
#include "io/scpierror.h"
#include "io/transport.h"
#include "io/xlacalls.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/thread.h>

namespace {

// A wait checks for its answer at least this often while nothing arrives.
constexpr unsigned long kWaitSliceMillis = 10;
constexpr uint64_t kSystemErrorTimeoutMillis = 600;

bool IsLegacy(tag_eConnection kind)
{
    return kind == CONN_LEGACYOLD || kind == CONN_LEGACYNEW;
}

// CONN_UNDEF and kinds outside 0 to 3.
class CNoTransport : public CTransport {
public:
    explicit CNoTransport(CChannel &channel) : m_channel(channel) {}
    bool Open(const wxString &) override
    {
        m_channel.SilentStatus("OpenComm() CONN_UNDEF");
        return false;
    }
    void Close() override {}
    bool Send(const wxString &) override { return true; }
    bool Receive() override { return false; }
    void AwaitInput(unsigned long ms) override { Clock().SleepMillis(ms); }
    bool IsOpen() const override { return false; }

private:
    CChannel &m_channel;
};

} // namespace

std::unique_ptr<CTransport> MakeNoTransport(CChannel &channel)
{
    return std::make_unique<CNoTransport>(channel);
}

CChannel::CChannel(IIoHost &host, CDriverLibraries &libraries, CSharedLegacySession &legacySession,
    CSharedConnectionKind *sharedKind)
    : m_host(host)
    , m_libraries(libraries)
    , m_legacySession(legacySession)
    , m_pSharedKind(sharedKind)
    , m_pRawTransport(MakeRawTransport(*this))
    , m_pVisaTransport(MakeVisaTransport(*this))
    , m_pLegacyTransport(MakeLegacyTransport(*this))
    , m_pNoTransport(MakeNoTransport(*this))
{
}

// A raw socket still open would deliver its events to a handler that is going.
CChannel::~CChannel()
{
    m_pRawTransport->Close();
}

CTransport &CChannel::Transport(tag_eConnection kind)
{
    switch (kind) {
    case CONN_RAW:
        return *m_pRawTransport;
    case CONN_VISA:
        return *m_pVisaTransport;
    case CONN_LEGACYOLD:
    case CONN_LEGACYNEW:
        return *m_pLegacyTransport;
    default:
        return *m_pNoTransport;
    }
}

bool CChannel::OpenCommunication(tag_eConnection kind, const wxString &resource)
{
    m_eConnection = kind;
    if (m_pSharedKind)
        m_pSharedKind->m_eConnection = kind;
    return Transport(kind).Open(resource);
}

bool CChannel::OpenDenied(tag_eConnection kind)
{
    return Transport(kind).OpenDenied();
}

bool CChannel::CloseCommunication(tag_eConnection kind)
{
    Transport(kind).Close();
    return true;
}

bool CChannel::SendCommand(tag_eConnection kind, const wxString &command)
{
    return Transport(kind).Send(command);
}

bool CChannel::Received(tag_eConnection kind)
{
    return Transport(kind).Receive();
}

bool CChannel::WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t timeoutMs)
{
    m_host.BeginDeviceWait();
    CTransport &transport = Transport(kind);
    const wxLongLong deadline = Clock().NowMillis() + wxLongLong(std::min<uint64_t>(timeoutMs, INT32_MAX));
    bool complete = false;
    for (;;) {
        const wxLongLong now = Clock().NowMillis();
        if (now >= deadline)
            break;
        const size_t before = m_strRxBuffer.length();
        if (m_ulPollOverrunMs != 0)
            transport.LimitNextPoll(static_cast<unsigned long>((deadline - now).ToLong()) + m_ulPollOverrunMs);
        if (Received(kind)) {
            complete = true;
            break;
        }
        // Nothing can come through a broken session: no need to wait on.
        if (transport.LinkBroken())
            break;
        LetEventsRun();
        // Waits only while nothing came: a long answer is read on at once.
        if (m_strRxBuffer.length() == before)
            transport.AwaitInput(std::min<unsigned long>(kWaitSliceMillis, (deadline - now).ToLong()));
    }
    m_host.EndDeviceWait();
    return complete;
}

void CChannel::DiscardPendingInput(tag_eConnection kind)
{
    if (IsLegacy(kind) || kind == CONN_RAW || kind == CONN_VISA)
        m_strRxBuffer.clear();
    if (IsLegacy(kind) && m_legacySession.m_lLegacySession != 0)
        xla::EmptyAllBuffers(m_libraries.LegacyLib(), m_legacySession.m_lLegacySession);
}

bool CChannel::GetSystemError(tag_eConnection kind, int64_t &code, wxString &text)
{
    if (IsLegacy(kind)) {
        DiscardPendingInput(kind);
        text.clear();
        code = 0;
        return false;
    }
    DiscardPendingInput(kind);
    SendCommand(kind, "SYST:ERR?\n");
    if (!WaitRxCompleteLineWithTimeout(kind, kSystemErrorTimeoutMillis))
        return false;
    // An answer of another form leaves code and text as they were, but it came.
    ParseSystemError(m_strRxBuffer, code, text);
    return true;
}

int64_t CChannel::WriteAllSocketClient(const uint8_t *data, uint64_t length)
{
    return m_pRawTransport->WriteAll(data, length);
}

bool CChannel::WriteFirmwareOverVisa(const uint8_t *data, uint64_t size, const PieceSent &onPiece)
{
    return m_pVisaTransport->WriteFirmware(data, size, onPiece);
}

void CChannel::ReopenVisaSession(const wxString &resource)
{
    m_pVisaTransport->Reopen(resource);
}

bool CChannel::LinkBroken(tag_eConnection kind)
{
    return Transport(kind).LinkBroken();
}

bool CChannel::IsOpen(tag_eConnection kind)
{
    return Transport(kind).IsOpen();
}

void CChannel::SilentStatus(const wxString &text)
{
    if (m_host.IsSilent())
        m_host.SETSTATUS(text);
}

void CChannel::ReportChannelError(const wxString &text)
{
    if (m_host.IsSilent())
        m_host.SETSTATUS(text);
    else
        ShowMessageBox(text, "Message", wxOK | wxCENTRE, nullptr);
}

// The application's yield does nothing inside another yield; the waits do
// not depend on it for their answers (each transport reads for itself).
// Events are the main thread's: a channel used by a helper thread just waits.
void CChannel::LetEventsRun()
{
    if (!wxThread::IsMain())
        return;
    // The console base class: the core links no window library.
    if (wxAppConsole *app = wxAppConsole::GetInstance())
        app->Yield(true);
}
