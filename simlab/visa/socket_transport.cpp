// Raw TCP (TCPIP::host::port::SOCKET).
//
// A standard VISA ends a SOCKET read only at its time-out unless a termination
// character is enabled. This library ends it at a line feed instead: SCPI
// answers end with one, and a caller that never enables a termination character
// would otherwise wait out every time-out.
#include "net_io.h"
#include "resource_name.h"
#include "transport.h"

#include <cstdlib>

namespace qvvisa {
namespace {

constexpr std::size_t kReceiveBlock = 64 * 1024;

class SocketTransport : public Transport {
public:
    SocketTransport(Fd fd, std::string where) : m_fd(std::move(fd)), m_where(std::move(where)) {}

    ViStatus write(const ViByte *data, std::size_t len, const Deadline &deadline, std::size_t &written) override {
        IoResult r = sendAll(m_fd.get(), data, len, deadline, written);
        return r.status == VI_SUCCESS ? VI_SUCCESS : failWith(r.status, m_where + ": " + r.error);
    }

    ViStatus receive(std::size_t maxBytes, const Deadline &deadline, Chunk &out) override {
        // Read what is there; bytes past the line feed wait in the session for the next read.
        (void)maxBytes;
        out.data.resize(kReceiveBlock);
        std::size_t got = 0;
        IoResult r = recvSome(m_fd.get(), &out.data[0], out.data.size(), deadline, got);
        out.data.resize(got);
        out.end = false;
        return r.status == VI_SUCCESS ? VI_SUCCESS : failWith(r.status, m_where + ": " + r.error);
    }

    // A raw socket carries no status byte: ask the instrument as text.
    ViStatus readStb(const Deadline &deadline, ViUInt16 &stb);

    bool lineFeedEndsMessage() const override { return true; }

private:
    Fd m_fd;
    std::string m_where;
};

ViStatus SocketTransport::readStb(const Deadline &deadline, ViUInt16 &stb) {
    static const char query[] = "*STB?\n";
    std::size_t written = 0;
    ViStatus status = write(reinterpret_cast<const ViByte *>(query), sizeof query - 1, deadline, written);
    if (status != VI_SUCCESS)
        return status;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        Chunk chunk;
        status = receive(kReceiveBlock, deadline, chunk);
        if (status != VI_SUCCESS)
            return status;
        line += chunk.data;
        if (line.size() > kReceiveBlock)
            return failWith(VI_ERROR_IO, m_where + ": endless answer to *STB?");
    }
    char *endp = nullptr;
    const long value = std::strtol(line.c_str(), &endp, 10);
    if (endp == line.c_str() || value < 0 || value > 255)
        return failWith(VI_ERROR_IO, m_where + ": *STB? answer is not a status byte");
    stb = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

} // namespace

ViStatus openSocketTransport(const ResourceName &rsrc, const Deadline &deadline, std::unique_ptr<Transport> &out,
                             std::string &why) {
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
