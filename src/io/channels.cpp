// The channel operations: the only way the tool talks to a device. Each
// dispatches on the connection kind to its transport (io/transport.h).
#include "app/appcore.h"
#include "app/clock.h"
#include "app/dialogs.h"
#include "io/scpierror.h"
#include "io/transport.h"
#include "io/xlacalls.h"

#include <algorithm>
#include <wx/app.h>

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
    explicit CNoTransport(CAppCore &core) : m_core(core) {}
    bool Open(const wxString &) override
    {
        m_core.SilentStatus("OpenComm() CONN_UNDEF");
        return false;
    }
    void Close() override {}
    bool Send(const wxString &) override { return true; }
    bool Receive() override { return false; }
    void AwaitInput(unsigned long ms) override { Clock().SleepMillis(ms); }

private:
    CAppCore &m_core;
};

} // namespace

std::unique_ptr<CTransport> MakeNoTransport(CAppCore &core)
{
    return std::make_unique<CNoTransport>(core);
}

CTransport &CAppCore::Transport(tag_eConnection kind)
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

bool CAppCore::OpenCommunication(tag_eConnection kind, const wxString &resource)
{
    m_eConnection = kind;
    return Transport(kind).Open(resource);
}

bool CAppCore::CloseCommunication(tag_eConnection kind)
{
    Transport(kind).Close();
    return true;
}

bool CAppCore::SendCommand(tag_eConnection kind, const wxString &command)
{
    return Transport(kind).Send(command);
}

bool CAppCore::Received(tag_eConnection kind)
{
    return Transport(kind).Receive();
}

bool CAppCore::WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t timeoutMs)
{
    BeginDeviceWait();
    CTransport &transport = Transport(kind);
    const wxLongLong deadline = Clock().NowMillis() + wxLongLong(std::min<uint64_t>(timeoutMs, INT32_MAX));
    bool complete = false;
    for (;;) {
        const wxLongLong now = Clock().NowMillis();
        if (now >= deadline)
            break;
        const size_t before = m_strRxBuffer.length();
        if (Received(kind)) {
            complete = true;
            break;
        }
        LetEventsRun();
        // Waits only while nothing came: a long answer is read on at once.
        if (m_strRxBuffer.length() == before)
            transport.AwaitInput(std::min<unsigned long>(kWaitSliceMillis, (deadline - now).ToLong()));
    }
    EndDeviceWait();
    return complete;
}

bool CAppCore::GetSystemError(tag_eConnection kind, int64_t &code, wxString &text)
{
    if (IsLegacy(kind)) {
        m_strRxBuffer.clear();
        if (m_lLegacySession != 0)
            xla::EmptyAllBuffers(m_pLegacyLib, m_lLegacySession);
        text.clear();
        code = 0;
        return false;
    }
    if (kind == CONN_RAW || kind == CONN_VISA)
        m_strRxBuffer.clear();
    SendCommand(kind, "SYST:ERR?\n");
    if (!WaitRxCompleteLineWithTimeout(kind, kSystemErrorTimeoutMillis))
        return false;
    // An answer of another form leaves code and text as they were, but it came.
    ParseSystemError(m_strRxBuffer, code, text);
    return true;
}

void CAppCore::SilentStatus(const wxString &text)
{
    if (m_bSilent)
        SETSTATUS(text);
}

void CAppCore::ReportChannelError(const wxString &text)
{
    if (m_bSilent)
        SETSTATUS(text);
    else
        ShowMessageBox(text, "Message", wxOK | wxCENTRE, nullptr);
}

// The application's yield does nothing inside another yield; the waits do
// not depend on it for their answers (each transport reads for itself).
void CAppCore::LetEventsRun()
{
    // The console base class: the core links no window library.
    if (wxAppConsole *app = wxAppConsole::GetInstance())
        app->Yield(true);
}
