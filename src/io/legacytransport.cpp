// A session of the legacy sensor driver. The driver queues typed results; a
// text answer is a string result, every other kind is read and dropped. The
// session is the channel's shared legacy session (io/channel.h): for the
// update's channel the driver's update engine uses it as well.
#include "base/clock.h"
#include "io/channel.h"
#include "io/drivertext.h"
#include "io/libraries.h"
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

// A buffer for a result of `count` items, or null when the driver reports
// an impossible size: a bad answer is never allowed to end the program.
template <class T> std::unique_ptr<T[]> ResultBuffer(int64_t count)
{
    if (count <= 0)
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]);
}

// Reads the result at the head of the queue with the reader of its kind, and drops it.
int64_t DiscardNextResult(wxDynamicLibrary *lib, int64_t session)
{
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

class CLegacyTransport : public CTransport {
public:
    explicit CLegacyTransport(CChannel &channel) : m_channel(channel) {}

    bool Open(const wxString &resource) override
    {
        m_channel.SilentStatus("OpenComm() CONN_LEGACYOLD or CONN_LEGACYNEW");
        xla::OpenSensor(Lib(), resource, &Session());
        return Session() != 0;
    }

    void Close() override
    {
        xla::CloseSensor(Lib(), Session());
        Session() = 0;
    }

    bool Send(const wxString &command) override
    {
        wxCharBuffer bytes;
        if (Session() == 0 || !ToDriverText(command, bytes))
            return false;
        return xla::SendCommand(Lib(), Session(), bytes.data(), kSendTimeoutMillis) == 0;
    }

    bool Receive() override
    {
        if (HasLine())
            return true;
        CChannel::LetEventsRun();
        Clock().SleepMillis(kFirstPollSleepMillis);
        int64_t pending = 0;
        xla::DataAvailable(Lib(), Session(), &pending);
        for (int64_t i = 0; i < pending; ++i)
            ReadNextString();
        return HasLine();
    }

    // Receive sleeps by itself.
    void AwaitInput(unsigned long) override {}

    bool IsOpen() const override { return m_channel.LegacySession().m_lLegacySession != 0; }

private:
    wxDynamicLibrary *Lib() const { return m_channel.Libraries().LegacyLib(); }
    int64_t &Session() const { return m_channel.LegacySession().m_lLegacySession; }
    bool HasLine() const { return m_channel.RxBuffer().Find('\n') != wxNOT_FOUND; }

    // Drops results until a string comes, then appends it as one line; while
    // no answer is in, an empty queue is asked again (a late answer).
    void ReadNextString()
    {
        wxDynamicLibrary *lib = Lib();
        const int64_t session = Session();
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
                m_channel.RxBuffer() += FromDriverBytes(text, kMaxStringLength) + '\n';
                return;
            }
            DiscardNextResult(lib, session);
            CChannel::LetEventsRun();
            Clock().SleepMillis(kRetrySleepMillis);
        }
    }

    CChannel &m_channel;
};

} // namespace

std::unique_ptr<CTransport> MakeLegacyTransport(CChannel &channel)
{
    return std::make_unique<CLegacyTransport>(channel);
}
