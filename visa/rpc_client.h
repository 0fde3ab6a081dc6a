// ONC RPC version 2 (RFC 5531) calls over TCP with record marking, and the
// portmapper's GETPORT. XDR and the wire constants are shared with the
// simulator (rpc/, which the lab uses too). Knows nothing of instruments.
#pragma once

#include "net_io.h"

#include <oncrpc_const.h>
#include <xdr.h>

#include <cstdint>
#include <string>

namespace qvvisa {

class RpcTcpClient {
public:
    RpcTcpClient(Fd fd, std::uint32_t program, std::uint32_t version)
        : m_fd(std::move(fd)), m_program(program), m_version(version) {}

    // Calls `procedure` with the encoded `args` followed by `tail` (opaque data
    // that is sent from the caller's memory as it is, so large writes are not
    // copied; `tail` must already carry its XDR length and is padded here).
    // On VI_SUCCESS `results` holds the procedure's encoded results.
    IoResult call(std::uint32_t procedure, const std::string &args, const void *tail, std::size_t tailLen,
                  const Deadline &deadline, std::string &results);

    int fd() const { return m_fd.get(); }

private:
    IoResult receiveRecord(const Deadline &deadline, std::string &record);
    IoResult checkReplyHeader(qvrpc::CXdrReader &reply);

    Fd m_fd;
    std::uint32_t m_program;
    std::uint32_t m_version;
    std::uint32_t m_nextXid = 0x51560000;
};

// Asks the portmapper on `host` (version 2, over TCP, as instruments expect)
// for the TCP port of `program`/`version`.
IoResult portmapGetPort(const std::string &host, std::uint32_t program, std::uint32_t version,
                        const Deadline &deadline, std::uint16_t &port);

} // namespace qvvisa
