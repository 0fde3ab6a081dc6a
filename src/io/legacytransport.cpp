// A session of the legacy sensor driver. The driver queues typed results; a
// text answer is a string result, every other kind is read and dropped.
#include "app/appcore.h"
#include "app/clock.h"
#include "io/drivertext.h"
#include "io/transport.h"
#include "io/xlacalls.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr int64_t kSendTimeoutMillis = 1000;
constexpr unsigned long kFirstPollSleepMillis = 20;
constexpr unsigned long kRetrySleepMillis = 10;
constexpr int kAttemptsPerResult = 300;
constexpr int64_t kMaxStringLength = 255;

class CLegacyTransport : public CTransport {
public:
    explicit CLegacyTransport(CAppCore &core) : m_core(core) {}

    bool Open(const wxString &resource) override
    {
        m_core.SilentStatus("OpenComm() CONN_LEGACYOLD or CONN_LEGACYNEW");
        xla::OpenSensor(m_core.m_pLegacyLib, resource, &m_core.m_lLegacySession);
        return m_core.m_lLegacySession != 0;
    }

    void Close() override
    {
        xla::CloseSensor(m_core.m_pLegacyLib, m_core.m_lLegacySession);
        m_core.m_lLegacySession = 0;
    }

    bool Send(const wxString &command) override
    {
        wxCharBuffer bytes;
        if (m_core.m_lLegacySession == 0 || !ToDriverText(command, bytes))
            return false;
        return xla::SendCommand(m_core.m_pLegacyLib, m_core.m_lLegacySession, bytes.data(), kSendTimeoutMillis) == 0;
    }

    bool Receive() override
    {
        if (HasLine())
            return true;
        m_core.LetEventsRun();
        Clock().SleepMillis(kFirstPollSleepMillis);
        int64_t pending = 0;
        xla::DataAvailable(m_core.m_pLegacyLib, m_core.m_lLegacySession, &pending);
        for (int64_t i = 0; i < pending; ++i)
            ReadNextString();
        return HasLine();
    }

    // Receive sleeps by itself.
    void AwaitInput(unsigned long) override {}

private:
    bool HasLine() const { return m_core.m_strRxBuffer.Find('\n') != wxNOT_FOUND; }

    // Drops results until a string comes, then appends it as one line; while
    // no answer is in, an empty queue is asked again (a late answer).
    void ReadNextString()
    {
        wxDynamicLibrary *lib = m_core.m_pLegacyLib;
        const int64_t session = m_core.m_lLegacySession;
        for (int attempt = 0; attempt < kAttemptsPerResult; ++attempt) {
            int64_t kind = -1, size = -1, waiting = -1;
            xla::GetData(lib, session, &kind, &size, &waiting);
            // The driver counts every pending result, the dropped ones too:
            // once the answer is in, nothing more is waited for (each empty
            // wait would cost 3 s).
            if (kind == xla::RESULT_NONE && HasLine())
                return;
            if (kind == xla::RESULT_STRING) {
                char text[CDriverBuffer::kSize] = {};
                xla::GetStringResult(lib, session, text, kMaxStringLength);
                m_core.m_strRxBuffer += FromDriverBytes(text, kMaxStringLength) + '\n';
                return;
            }
            m_core.DiscardNextResult(session);
            m_core.LetEventsRun();
            Clock().SleepMillis(kRetrySleepMillis);
        }
    }

    CAppCore &m_core;
};

// A buffer for a result of `count` items, or null when the driver reports
// an impossible size: a bad answer is never allowed to end the program.
template <class T> std::unique_ptr<T[]> ResultBuffer(int64_t count)
{
    if (count <= 0)
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

} // namespace

std::unique_ptr<CTransport> MakeLegacyTransport(CAppCore &core)
{
    return std::make_unique<CLegacyTransport>(core);
}

int64_t CAppCore::DiscardNextResult(int64_t session)
{
    wxDynamicLibrary *lib = m_pLegacyLib;
    int64_t kind = -1, a = -1, b = -1;
    const int64_t result = xla::GetData(lib, session, &kind, &a, &b);
    int64_t x = 0, y = 0, z = 0;
    float f1 = 0, f2 = 0, f3 = 0;
    switch (kind) {
    case xla::RESULT_BINARY: {
        int64_t copied = 0;
        // An empty blob is taken with a one-byte buffer: a size of 0 only asks.
        const int64_t size = std::max<int64_t>(xla::GetBinaryResult(lib, session, nullptr, 0, &copied), 1);
        if (auto bytes = ResultBuffer<char>(size))
            xla::GetBinaryResult(lib, session, bytes.get(), size, &copied);
        break;
    }
    case xla::RESULT_BITFIELD:
    case xla::RESULT_STATUS_BITS:
        xla::GetBitfieldResult(lib, session, &x, &y, &z);
        break;
    case xla::RESULT_FLOAT_ARRAY: {
        int64_t count = 0, copied = 0;
        xla::GetFloatArrayLength(lib, session, &count);
        if (auto values = ResultBuffer<float>(std::max<int64_t>(count, 1)))
            xla::GetFloatArray(lib, session, values.get(), count, &copied);
        break;
    }
    case xla::RESULT_MEASUREMENT:
    case xla::RESULT_AVERAGE:
    case xla::RESULT_MIN_MAX:
        xla::GetFloatResult(lib, session, &f1, &f2, &f3);
        break;
    case xla::RESULT_LONG:
    case xla::RESULT_COUNTER:
        xla::GetLongResult(lib, session, &x, &y, &z);
        break;
    case xla::RESULT_STRING: {
        const int64_t length = xla::GetStringResult(lib, session, nullptr, 0);
        if (auto text = ResultBuffer<char>(length + 1))
            xla::GetStringResult(lib, session, text.get(), length + 1);
        break;
    }
    default: // RESULT_NONE and kinds the driver does not name: nothing to read
        break;
    }
    return result;
}
