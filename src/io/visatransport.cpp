// A VISA session to any instrument the VISA library reaches. Any standard
// library will do: positive completion codes are successes, a read that
// fills the buffer is read on, and "::SOCKET" sessions end their reads at a
// line feed (enabled by visa::Open).
#include "app/appcore.h"
#include "app/clock.h"
#include "app/mtsfmt.h"
#include "io/drivertext.h"
#include "io/transport.h"
#include "io/visacalls.h"

namespace {

constexpr visa::ViUInt32 kOpenTimeoutMillis = 1000;
constexpr visa::ViUInt32 kReadBufferSize = 256;

class CVisaTransport : public CTransport {
public:
    explicit CVisaTransport(CAppCore &core) : m_core(core) {}

    bool Open(const wxString &resource) override
    {
        if (m_core.m_bSilent) {
            m_core.SilentStatus("OpenComm() CONN_VISA");
            m_core.SilentStatus("CONN_VISA Res = " + resource);
            // A silent run has no scan that would have opened it.
            m_core.OpenVisaResourceManager();
        }
        const visa::ViStatus status = visa::Open(m_core.m_pVisaLib, m_core.m_viDefaultRM, resource,
            visa::kNoLock, kOpenTimeoutMillis, &m_core.m_viSession);
        m_core.SilentStatus(mtsFmt::Format(L"viOpen() returns 0x%08x", static_cast<unsigned>(status)));
        m_core.SilentStatus(m_core.m_viSession == 0 ? "OpenComm() m_viSession == 0" : "OpenComm() m_viSession != 0");
        return m_core.m_viSession != 0;
    }

    void Close() override
    {
        visa::Close(m_core.m_pVisaLib, m_core.m_viSession);
        m_core.m_viSession = 0;
    }

    bool Send(const wxString &command) override
    {
        wxCharBuffer bytes;
        if (m_core.m_viSession == 0 || !ToDriverText(command, bytes))
            return false;
        // The whole command goes out, however long: nothing is cut to a buffer.
        visa::ViUInt32 written = 0;
        const visa::ViStatus status = visa::Write(m_core.m_pVisaLib, m_core.m_viSession,
            reinterpret_cast<const visa::ViByte *>(bytes.data()), static_cast<visa::ViUInt32>(bytes.length()),
            &written);
        return visa::Succeeded(status);
    }

    bool Receive() override
    {
        if (HasLine())
            return true;
        visa::ViByte buffer[kReadBufferSize] = {};
        visa::ViUInt32 count = 0;
        const visa::ViStatus status = visa::Read(m_core.m_pVisaLib, m_core.m_viSession, buffer, kReadBufferSize,
            &count);
        // Whatever arrived is kept, also before a time-out: the rest of that
        // answer comes with the next read and must join it.
        m_core.m_strRxBuffer += FromDriverBytes(reinterpret_cast<const char *>(buffer),
            std::min<visa::ViUInt32>(count, kReadBufferSize));
        // A full buffer: more of the answer follows, and the wait reads on.
        if (status == visa::kSuccessMaxCnt || !visa::Succeeded(status))
            return false;
        // Complete: the answer always ends with a line feed of our own.
        m_core.m_strRxBuffer += '\n';
        return true;
    }

    // A read waits by itself (up to the session's time-out); a read that
    // failed at once must not make the wait spin.
    void AwaitInput(unsigned long ms) override { Clock().SleepMillis(ms); }

private:
    bool HasLine() const { return m_core.m_strRxBuffer.Find('\n') != wxNOT_FOUND; }

    CAppCore &m_core;
};

} // namespace

std::unique_ptr<CTransport> MakeVisaTransport(CAppCore &core)
{
    return std::make_unique<CVisaTransport>(core);
}
