// Raw TCP (TCPIP::host::port::SOCKET).
//
// As with any VISA, a read ends only at an enabled termination character, at
// the count or at the time-out: a raw socket has no END. It has no status
// byte and no device clear either; viReadSTB asks "*STB?" only when the
// session's VI_ATTR_IO_PROT says so (see visa_api.cpp).
#include "net_io.h"
#include "resource_name.h"
#include "transport.h"

#include <algorithm>

namespace qvvisa {
namespace {

constexpr std::size_t kReceiveBlock = 64 * 1024;
// A write step: the time-out starts again whenever this much has gone out.
constexpr std::size_t kWriteStep = 64 * 1024;

class SocketTransport : public Transport {
public:
    SocketTransport(Fd fd, std::string where) : m_fd(std::move(fd)), m_where(std::move(where)) {}

    ViStatus write(const ViByte *data, std::size_t len, bool, ViUInt32 stepTimeoutMs,
                   std::size_t &written) override {
        written = 0;
        while (written < len) {
            const std::size_t piece = std::min(len - written, kWriteStep);
            std::size_t sent = 0;
            IoResult r = sendAll(m_fd.get(), data + written, piece, Deadline::afterMs(stepTimeoutMs), sent);
            written += sent;
            if (r.status != VI_SUCCESS)
                return failWith(r.status, m_where + ": " + r.error + " (" + std::to_string(written) + " bytes sent)");
        }
        return VI_SUCCESS;
    }

    ViStatus receive(std::size_t, const ReadOptions &, const Deadline &deadline, Chunk &out) override {
        // Read what is there; bytes the caller's read cannot take wait in the session.
        out.data.resize(kReceiveBlock);
        std::size_t got = 0;
        IoResult r = recvSome(m_fd.get(), &out.data[0], out.data.size(), deadline, got);
        out.data.resize(got);
        out.end = false;
        return r.status == VI_SUCCESS ? VI_SUCCESS : failWith(r.status, m_where + ": " + r.error);
    }

    bool hasStatusByte() const override { return false; }

    ViStatus readStb(const Deadline &, ViUInt16 &) override {
        return failWith(VI_ERROR_NSUP_OPER, m_where + ": a raw socket has no status byte");
    }

    // Nothing goes to the device: the session drops what it holds.
    ViStatus clear(const Deadline &) override { return VI_SUCCESS; }

private:
    Fd m_fd;
    std::string m_where;
};

} // namespace

ViStatus openSocketTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &,
                             std::unique_ptr<Transport> &out, std::string &why) {
    Fd fd;
    IoResult r = connectTcp(rsrc.host, rsrc.port, deadline, fd);
    if (r.status != VI_SUCCESS) {
        why = r.error;
        return r.status;
    }
    out = std::make_unique<SocketTransport>(std::move(fd), rsrc.host + " port " + std::to_string(rsrc.port));
    return VI_SUCCESS;
}

} // namespace qvvisa
