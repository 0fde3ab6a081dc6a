// A VISA session to any instrument the VISA library reaches. Any standard
// library will do: positive completion codes are successes, a read that
// fills the buffer is read on, and "::SOCKET" sessions end their reads at a
// line feed (enabled by visa::Open). The download message of an update goes
// out in one write, and a USB device's session is opened again after its
// reboot.
#include "base/clock.h"
#include "base/logger.h"
#include "base/mtsfmt.h"
#include "io/channel.h"
#include "io/drivertext.h"
#include "io/iohost.h"
#include "io/libraries.h"
#include "io/transport.h"
#include "io/visacalls.h"

#include <algorithm>

namespace {

constexpr visa::ViUInt32 kOpenTimeoutMillis = 1000;
constexpr visa::ViUInt32 kReadBufferSize = 256;
// The write of a whole image may take a while; queries afterwards are quick.
constexpr visa::ViAttrState kDownloadTimeoutMs = 10000;
constexpr visa::ViAttrState kQueryTimeoutMs = 2000;
constexpr visa::ViUInt32 kReopenTimeoutMs = 500;
// A piece of a followed transfer: a fraction of a second at a device's pace.
constexpr uint64_t kVisaPieceBytes = 64 * 1024;

class CVisaTransport : public CTransport {
public:
    explicit CVisaTransport(CChannel &channel) : m_channel(channel) {}

    bool Open(const wxString &resource) override
    {
        CDriverLibraries &libraries = m_channel.Libraries();
        if (m_channel.Host().IsSilent()) {
            m_channel.SilentStatus("OpenComm() CONN_VISA");
            m_channel.SilentStatus("CONN_VISA Res = " + resource);
            // A silent run has no scan that would have opened it.
            libraries.OpenVisaResourceManager();
        }
        const visa::ViStatus status = visa::Open(libraries.VisaLib(), libraries.DefaultRM(), resource,
            visa::kNoLock, kOpenTimeoutMillis, &m_viSession);
        m_channel.SilentStatus(mtsFmt::Format(L"viOpen() returns 0x%08x", static_cast<unsigned>(status)));
        m_channel.SilentStatus(m_viSession == 0 ? "OpenComm() m_viSession == 0" : "OpenComm() m_viSession != 0");
        m_bLinkBroken = false;
        m_bOpenDenied = status == visa::kErrorNoPermission;
        return m_viSession != 0;
    }

    bool OpenDenied() const override { return m_bOpenDenied; }

    void Close() override
    {
        visa::Close(Lib(), m_viSession);
        m_viSession = 0;
        m_bLinkBroken = false;
    }

    bool Send(const wxString &command) override
    {
        wxCharBuffer bytes;
        if (m_viSession == 0 || !ToDriverText(command, bytes))
            return false;
        // The whole command goes out, however long: nothing is cut to a buffer.
        visa::ViUInt32 written = 0;
        const visa::ViStatus status = visa::Write(Lib(), m_viSession,
            reinterpret_cast<const visa::ViByte *>(bytes.data()), static_cast<visa::ViUInt32>(bytes.length()),
            &written);
        NoteStatus(status);
        return visa::Succeeded(status);
    }

    bool Receive() override
    {
        wxString &buffer = m_channel.RxBuffer();
        if (buffer.Find('\n') != wxNOT_FOUND)
            return true;
        visa::ViByte bytes[kReadBufferSize] = {};
        visa::ViUInt32 count = 0;
        const visa::ViStatus status = visa::Read(Lib(), m_viSession, bytes, kReadBufferSize, &count);
        NoteStatus(status);
        // Whatever arrived is kept, also before a time-out: the rest of that
        // answer comes with the next read and must join it.
        buffer += FromDriverBytes(reinterpret_cast<const char *>(bytes), std::min<visa::ViUInt32>(count, kReadBufferSize));
        // A full buffer: more of the answer follows, and the wait reads on.
        if (status == visa::kSuccessMaxCnt || !visa::Succeeded(status))
            return false;
        // Complete: the answer always ends with a line feed of our own.
        buffer += '\n';
        return true;
    }

    // The next read waits no longer than `ms`, nor longer than the query
    // time-out it would wait otherwise.
    void LimitNextPoll(unsigned long ms) override
    {
        if (m_viSession != 0)
            visa::SetAttribute(Lib(), m_viSession, visa::kAttrTimeoutValue,
                std::min<visa::ViAttrState>(std::max<unsigned long>(ms, 1), kQueryTimeoutMs));
    }

    // A read waits by itself (up to the session's time-out); a read that
    // failed at once must not make the wait spin.
    void AwaitInput(unsigned long ms) override { Clock().SleepMillis(ms); }

    bool IsOpen() const override { return m_viSession != 0; }
    bool LinkBroken() const override { return m_bLinkBroken; }

    // The count of one VISA write is 32-bit; the firmware file refuses larger messages.
    bool WriteFirmware(const uint8_t *data, uint64_t size, const std::function<void(uint64_t)> &onPiece) override
    {
        if (size > 0xFFFFFFFFull)
            return false;
        visa::SetAttribute(Lib(), m_viSession, visa::kAttrTimeoutValue, kDownloadTimeoutMs);
        bool done = false;
        // A transfer someone follows goes out in pieces, END on the last byte
        // only, so the device receives the same one message; a library that
        // cannot hold END back gets it in one write.
        if (onPiece &&
            visa::Succeeded(visa::SetAttribute(Lib(), m_viSession, visa::kAttrSendEndEnabled, visa::kFalse))) {
            done = WriteInPieces(data, size, onPiece);
            visa::SetAttribute(Lib(), m_viSession, visa::kAttrSendEndEnabled, visa::kTrue);
        } else {
            visa::ViUInt32 written = 0;
            const visa::ViStatus status =
                visa::Write(Lib(), m_viSession, data, static_cast<visa::ViUInt32>(size), &written);
            done = visa::Succeeded(status) && written == size;
        }
        visa::SetAttribute(Lib(), m_viSession, visa::kAttrTimeoutValue, kQueryTimeoutMs);
        return done;
    }

    void Reopen(const wxString &resource) override
    {
        CDriverLibraries &libraries = m_channel.Libraries();
        const visa::ViStatus status = visa::Open(libraries.VisaLib(), libraries.DefaultRM(), resource,
            visa::kNoLock, kReopenTimeoutMs, &m_viSession);
        m_bLinkBroken = false;
        if (m_channel.Host().IsLogging())
            CWylLogger::Instance()->Log(L"viOpen", LOG_INFO, L"stat = %08x, m_viSession = %d, Res '%s'",
                static_cast<unsigned>(status), static_cast<int>(m_viSession), resource.wc_str());
    }

private:
    wxDynamicLibrary *Lib() const { return m_channel.Libraries().VisaLib(); }

    // A time-out leaves the session usable (the device may answer later);
    // any other failure of a read or write means the link is gone (the
    // connection lost, the device off the bus, the session invalid).
    void NoteStatus(visa::ViStatus status)
    {
        if (!visa::Succeeded(status) && status != visa::kErrorTimeout)
            m_bLinkBroken = true;
    }

    // Each piece has the whole download time-out, as the one write has for
    // each of its steps.
    bool WriteInPieces(const uint8_t *data, uint64_t size, const std::function<void(uint64_t)> &onPiece)
    {
        uint64_t sent = 0;
        while (sent < size) {
            const uint64_t piece = std::min(kVisaPieceBytes, size - sent);
            if (sent + piece == size)
                visa::SetAttribute(Lib(), m_viSession, visa::kAttrSendEndEnabled, visa::kTrue);
            visa::ViUInt32 written = 0;
            const visa::ViStatus status =
                visa::Write(Lib(), m_viSession, data + sent, static_cast<visa::ViUInt32>(piece), &written);
            sent += std::min<uint64_t>(written, piece);
            onPiece(sent);
            if (!visa::Succeeded(status) || written != piece)
                return false;
        }
        return true;
    }

    CChannel &m_channel;
    visa::ViSession m_viSession = 0;
    bool m_bLinkBroken = false;
    bool m_bOpenDenied = false;
};

} // namespace

std::unique_ptr<CTransport> MakeVisaTransport(CChannel &channel)
{
    return std::make_unique<CVisaTransport>(channel);
}
