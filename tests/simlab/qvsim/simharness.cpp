/*
 * Gives the simulator tests their own clients for its three kinds of device link: a line-buffered
 * TCP client, a client for the framed bus protocol on a Unix socket, and a VXI-11 client that
 * builds ONC RPC call messages by hand and parses accepted replies. Each client keeps one
 * descriptor, which Connect opens with 15-second send and receive time-outs and which Close or the
 * destructor releases. The VXI-11 client must Connect before its link calls, because Connect asks
 * the portmapper for the core port. Each link call then goes out as one record with a fresh xid.
 * Free helpers pick lab addresses, run the qvsim binary to its end, and build firmware images and
 * their download command.
 */
#include "simharness.h"

#include "busproto.h"
#include "firmware.h"
#include "netutil.h"
#include "oncrpc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qvtest {

namespace {
// Length of each poll slice in PeerClosed, so it checks its deadline at least this often.
constexpr int kPollStepMs = 20;
// Set on every socket as SO_RCVTIMEO and SO_SNDTIMEO, this bounds each blocking read and write,
// including the exact reads that follow a successful wait.
constexpr int kSocketTimeoutSeconds = 15;
// The well-known portmapper port; GetPort queries it over TCP or UDP.
constexpr std::uint16_t kPortmapPort = 111;

using Clock = std::chrono::steady_clock;

void SetTimeouts(int fd)
{
    timeval tv{kSocketTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Opens a TCP or UDP socket (by type) connected to an IPv4 dotted address and returns the
// descriptor, or -1 after closing it when connect fails. For UDP, connect only fixes the peer, so
// GetPort can use send and recv without an address.
int ConnectInet(const std::string &address, std::uint16_t port, int type)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Builds an ONC RPC call header in XDR: xid, message type 0 (call), RPC version 2, program,
// version, procedure, then a null credential and a null verifier (flavor 0 with an empty body,
// each). The already encoded args are appended after it.
std::string CallMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                        const std::string &args)
{
    qvrpc::CXdrWriter out;
    for (std::uint32_t word : {xid, 0u, 2u, program, version, procedure, 0u, 0u, 0u, 0u})
        out.U32(word);
    return out.Data() + args;
}

// accept_stat of a reply and its results; -1 when it is no accepted reply.
int ParseReply(const std::string &reply, std::string *results)
{
    // Accepts only a reply (type 1) with reply_stat 0 (accepted); the verifier body is skipped
    // with a 400-byte cap, the largest the RPC standard allows.
    qvrpc::CXdrReader in(reply);
    std::uint32_t xid = 0, type = 0, replyStat = 0, flavor = 0, acceptStat = 0;
    std::string_view verifier;
    if (!in.U32(xid) || !in.U32(type) || type != 1 || !in.U32(replyStat) || replyStat != 0 || !in.U32(flavor) ||
        !in.Opaque(verifier, 400) || !in.U32(acceptStat))
        return -1;
    // The results are everything after accept_stat: the unread tail, whose length the reader
    // reports as Remaining.
    if (results)
        *results = reply.substr(reply.size() - in.Remaining());
    return static_cast<int>(acceptStat);
}
} // namespace

std::string Address(int host) { return "127.0.10." + std::to_string(host); }

int RunQvsim(const std::vector<std::string> &args, std::string &output)
{
    std::vector<std::string> argv = {testsupport::QvsimProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::RunResult run = testsupport::RunToEnd(argv, {}, testsupport::kHangLimit);
    output = run.out + run.err;
    // A run with no exit status reports -1.
    return run.status.value_or(-1);
}

CTcpClient::~CTcpClient() { Close(); }

bool CTcpClient::Connect(const std::string &address, std::uint16_t port)
{
    // Closing first means a reconnect does not keep the earlier descriptor open.
    Close();
    m_fd = ConnectInet(address, port, SOCK_STREAM);
    return m_fd >= 0;
}

bool CTcpClient::Send(const std::string &data) { return qvsim::WriteAll(m_fd, data.data(), data.size()); }

std::optional<std::string> CTcpClient::ReadLine(int timeoutMs)
{
    // One deadline covers the whole call, so several partial reads together still wait at most
    // timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Bytes beyond the first line feed stay in m_pending for the next ReadLine or ReadFor, so
        // a read that brings two lines loses neither.
        const std::size_t lf = m_pending.find('\n');
        if (lf != std::string::npos) {
            std::string line = m_pending.substr(0, lf + 1);
            m_pending.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !qvsim::WaitReadable(m_fd, static_cast<int>(left)))
            return std::nullopt;
        char buffer[4096];
        const long n = qvsim::ReadSome(m_fd, buffer, sizeof buffer);
        // End of file or an error gives nullopt; bytes already buffered without a line feed remain
        // pending.
        if (n <= 0)
            return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string CTcpClient::ReadFor(int timeoutMs, std::size_t maxBytes)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Bytes left pending by ReadLine come first. The clear is needed because a moved-from string
    // is only left in a valid but unspecified state.
    std::string data = std::move(m_pending);
    m_pending.clear();
    // maxBytes is checked only before each read, so the result can pass it by up to one 4096-byte
    // read.
    while (data.size() < maxBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !qvsim::WaitReadable(m_fd, static_cast<int>(left)))
            break;
        char buffer[4096];
        const long n = qvsim::ReadSome(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

bool CTcpClient::PeerClosed(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls in 20 ms steps until the deadline. Any data that arrives is read and dropped; only a
    // read of zero bytes or an error counts as closed.
    while (Clock::now() < deadline) {
        if (!qvsim::WaitReadable(m_fd, kPollStepMs))
            continue;
        char buffer[4096];
        if (qvsim::ReadSome(m_fd, buffer, sizeof buffer) <= 0)
            return true;
    }
    return false;
}

void CTcpClient::Close() { qvsim::CloseFd(m_fd); }

CUsbClient::~CUsbClient() { Close(); }

bool CUsbClient::Connect(const std::string &socketPath)
{
    Close();
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sa is zero-filled and at most sizeof sun_path - 1 bytes are copied, so the path stays
    // terminated; a longer path is cut short.
    std::strncpy(sa.sun_path, socketPath.c_str(), sizeof sa.sun_path - 1);
    m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    SetTimeouts(m_fd);
    if (connect(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        Close();
        return false;
    }
    return true;
}

bool CUsbClient::SendMessage(const std::string &message, std::size_t chunk, bool eom)
{
    std::size_t pos = 0;
    // The do-while sends one frame even for an empty message: length 1, holding just the eom byte.
    // For example, 100000 bytes at the default chunk of 65535 go out as 65535 and 34465 bytes,
    // with eom on the second only.
    do {
        const std::size_t take = std::min(chunk, message.size() - pos);
        const bool last = pos + take == message.size();
        // The length field counts the eom byte as well as the data, so a 10-byte chunk gives
        // length 11.
        const std::uint32_t length = static_cast<std::uint32_t>(take + 1);
        // Frame layout: op byte, 4-byte big-endian length, then the eom byte, which is set only on
        // the final chunk and only when eom is true.
        std::string frame = {static_cast<char>(qvbus::BUS_MSG_OUT), static_cast<char>(length >> 24),
                             static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length),
                             static_cast<char>(last && eom ? 1 : 0)};
        frame.append(message, pos, take);
        if (!qvsim::WriteAll(m_fd, frame.data(), frame.size()))
            return false;
        pos += take;
    } while (pos < message.size());
    return true;
}

bool CUsbClient::ReadFrame(std::uint8_t &op, std::string &payload, int timeoutMs)
{
    // timeoutMs covers only the wait for the first header byte; the exact reads after it are
    // bounded by the socket's 15-second receive time-out.
    if (!qvsim::WaitReadable(m_fd, timeoutMs))
        return false;
    unsigned char header[qvbus::kFrameHeaderSize];
    if (!qvsim::ReadExact(m_fd, header, sizeof header))
        return false;
    op = header[0];
    // Big-endian length: header bytes 00 00 01 02 give 258.
    const std::uint32_t length = (std::uint32_t(header[1]) << 24) | (std::uint32_t(header[2]) << 16) |
                                 (std::uint32_t(header[3]) << 8) | header[4];
    payload.resize(length);
    // A zero length ends with an empty payload and no read.
    return length == 0 || qvsim::ReadExact(m_fd, payload.data(), length);
}

std::optional<std::string> CUsbClient::ReadAnswer(int timeoutMs)
{
    std::string answer;
    std::uint8_t op = 0;
    std::string payload;
    // Each frame gets the full timeoutMs anew, so the total wait can be longer than timeoutMs.
    while (ReadFrame(op, payload, timeoutMs)) {
        // Any other op, or a frame without its eom byte, aborts the answer and drops what was
        // collected.
        if (op != qvbus::BUS_MSG_IN || payload.empty())
            return std::nullopt;
        // Byte 0 of the payload is the eom flag, and the data follows it.
        answer += payload.substr(1);
        if (payload[0])
            return answer;
    }
    return std::nullopt;
}

std::string CUsbClient::ReadFor(int timeoutMs, std::size_t maxBytes)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string data;
    std::uint8_t op = 0;
    std::string payload;
    while (data.size() < maxBytes) {
        // A pause between frames is no end: only the time, the bytes or a closed socket end it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (!qvsim::WaitReadable(m_fd, static_cast<int>(left)))
            continue;
        // The socket is already readable, so no wait is needed; a failed frame read ends the
        // collection.
        if (!ReadFrame(op, payload, 0))
            break;
        // Frames of other ops are skipped rather than treated as errors.
        if (op == qvbus::BUS_MSG_IN && !payload.empty())
            data += payload.substr(1);
    }
    return data;
}

std::optional<int> CUsbClient::ReadStb(int timeoutMs)
{
    // A bare header: the READ_STB op and a zero length.
    const char frame[qvbus::kFrameHeaderSize] = {static_cast<char>(qvbus::BUS_READ_STB), 0, 0, 0, 0};
    if (!qvsim::WriteAll(m_fd, frame, sizeof frame))
        return std::nullopt;
    std::uint8_t op = 0;
    std::string payload;
    // The reply must be a BUS_STB frame of exactly one byte, which is returned as 0 to 255.
    if (!ReadFrame(op, payload, timeoutMs) || op != qvbus::BUS_STB || payload.size() != 1)
        return std::nullopt;
    return static_cast<unsigned char>(payload[0]);
}

void CUsbClient::Close() { qvsim::CloseFd(m_fd); }

CVxiClient::~CVxiClient() { qvsim::CloseFd(m_fd); }

std::optional<std::uint32_t> CVxiClient::GetPort(const std::string &address, std::uint32_t program,
                                                 std::uint32_t version, bool udp)
{
    // GETPORT arguments per the portmapper protocol: program, version, protocol 6 (TCP) and port
    // 0. The TCP port is therefore asked for even when the query itself goes over UDP.
    qvrpc::CXdrWriter args;
    for (std::uint32_t word : {program, version, 6u, 0u})
        args.U32(word);
    // Portmapper program 100000, version 2, procedure 3 (GETPORT), with a fixed xid.
    const std::string call = CallMessage(77, 100000, 2, 3, args.Data());
    const int fd = ConnectInet(address, kPortmapPort, udp ? SOCK_DGRAM : SOCK_STREAM);
    if (fd < 0)
        return std::nullopt;
    std::string reply;
    bool ok = false;
    if (udp) {
        // Over UDP, one datagram is sent and one reply of up to 1024 bytes is awaited for 3
        // seconds, with no retry.
        if (send(fd, call.data(), call.size(), 0) == static_cast<ssize_t>(call.size()) && qvsim::WaitReadable(fd, 3000)) {
            reply.resize(1024);
            const ssize_t n = recv(fd, reply.data(), reply.size(), 0);
            reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            ok = n > 0;
        }
    } else {
        // Over TCP, the call and the reply use record marking, with the reply capped at 1 MiB.
        ok = qvsim::rpc::WriteRecord(fd, call) && qvsim::rpc::ReadRecord(fd, reply, 1 << 20);
    }
    close(fd);
    std::string results;
    std::uint32_t port = 0;
    // accept_stat 0 is SUCCESS. The first result word is the port, which the portmapper gives as 0
    // when the program is not registered.
    if (!ok || ParseReply(reply, &results) != 0)
        return std::nullopt;
    qvrpc::CXdrReader in(results);
    if (!in.U32(port))
        return std::nullopt;
    return port;
}

bool CVxiClient::Connect(const std::string &address, std::string &error)
{
    // 0x0607AF is the VXI-11 core program, version 1; its port is looked up over TCP.
    const auto port = GetPort(address, 0x0607AF, 1, false);
    if (!port || *port == 0) {
        error = "the portmapper on " + address + ":111 gives no VXI-11 core port";
        return false;
    }
    m_fd = ConnectInet(address, static_cast<std::uint16_t>(*port), SOCK_STREAM);
    if (m_fd < 0)
        error = "cannot connect to the VXI-11 core channel " + address + ":" + std::to_string(*port);
    return m_fd >= 0;
}

int CVxiClient::RawCall(std::uint32_t program, std::uint32_t version, std::uint32_t procedure, const std::string &args,
                        std::string *results)
{
    std::string reply;
    // Each call takes the next xid, starting at 1, and replies may be up to 64 MiB. A failed send
    // or receive gives -1, as does a reply that is not accepted.
    if (!qvsim::rpc::WriteRecord(m_fd, CallMessage(m_xid++, program, version, procedure, args)) ||
        !qvsim::rpc::ReadRecord(m_fd, reply, 64 << 20))
        return -1;
    return ParseReply(reply, results);
}

std::int32_t CVxiClient::CreateLink(const std::string &deviceName, std::int32_t &lid, std::uint32_t &maxRecvSize,
                                    bool lockDevice, std::uint32_t lockTimeoutMs)
{
    qvrpc::CXdrWriter args;
    // create_link (procedure 10) arguments: client id, lock flag, lock time-out, device name.
    args.I32(4711);
    args.U32(lockDevice ? 1 : 0);
    args.U32(lockTimeoutMs);
    args.Opaque(deviceName);
    std::string results;
    std::int32_t error = -1;
    std::uint32_t abortPort = 0;
    if (RawCall(0x0607AF, 1, 10, args.Data(), &results) != 0)
        return -1;
    qvrpc::CXdrReader in(results);
    // The abort port is read only to reach maxRecvSize and is then dropped. The result is -1 for a
    // failed or unparsable call, otherwise the device error, where 0 means no error.
    if (!in.I32(error) || !in.I32(lid) || !in.U32(abortPort) || !in.U32(maxRecvSize))
        return -1;
    return error;
}

std::int32_t CVxiClient::Write(std::int32_t lid, const std::string &data, std::uint32_t flags, std::uint32_t &written)
{
    qvrpc::CXdrWriter args;
    // device_write (procedure 11) arguments: link id, I/O time-out of 5000 ms, lock time-out 0,
    // flags (kFlagEnd marks the last piece), then the data.
    for (std::uint32_t word : {static_cast<std::uint32_t>(lid), 5000u, 0u, flags})
        args.U32(word);
    args.Opaque(data);
    std::string results;
    std::int32_t error = -1;
    if (RawCall(0x0607AF, 1, 11, args.Data(), &results) != 0)
        return -1;
    qvrpc::CXdrReader in(results);
    if (!in.I32(error) || !in.U32(written))
        return -1;
    return error;
}

CVxiClient::SReadResult CVxiClient::Read(std::int32_t lid, std::uint32_t requestSize, std::uint32_t ioTimeoutMs,
                                         std::uint32_t flags, char termChar)
{
    qvrpc::CXdrWriter args;
    // device_read (procedure 12) arguments: link id, request size, I/O time-out, lock time-out 0,
    // flags, and the term char. The term char is widened through unsigned char, so '\xFF' goes out
    // as 255 rather than 0xFFFFFFFF.
    for (std::uint32_t word : {static_cast<std::uint32_t>(lid), requestSize, ioTimeoutMs, 0u, flags,
                               static_cast<std::uint32_t>(static_cast<unsigned char>(termChar))})
        args.U32(word);
    std::string results;
    SReadResult result;
    // When the call fails, result keeps its default error of -1 and empty data.
    if (RawCall(0x0607AF, 1, 12, args.Data(), &results) != 0)
        return result;
    qvrpc::CXdrReader in(results);
    std::string_view data;
    // A short reply also sets error to -1. reason holds bits such as kReasonEnd or kReasonTermChar
    // that tell why the device stopped.
    if (!in.I32(result.error) || !in.I32(result.reason) || !in.Opaque(data, 64 << 20))
        result.error = -1;
    result.data = std::string(data);
    return result;
}

std::int32_t CVxiClient::ReadStb(std::int32_t lid, std::uint8_t &stb)
{
    qvrpc::CXdrWriter args;
    // device_readstb (procedure 13) arguments: link id, flags 0, lock time-out 0, I/O time-out of
    // 1000 ms.
    for (std::uint32_t word : {static_cast<std::uint32_t>(lid), 0u, 0u, 1000u})
        args.U32(word);
    std::string results;
    std::int32_t error = -1;
    std::uint32_t value = 0;
    if (RawCall(0x0607AF, 1, 13, args.Data(), &results) != 0)
        return -1;
    qvrpc::CXdrReader in(results);
    if (!in.I32(error) || !in.U32(value))
        return -1;
    // The status byte travels as a 32-bit word, and only its low byte is kept.
    stb = static_cast<std::uint8_t>(value);
    return error;
}

std::int32_t CVxiClient::DestroyLink(std::int32_t lid)
{
    qvrpc::CXdrWriter args;
    // destroy_link (procedure 23) takes only the link id.
    args.I32(lid);
    std::string results;
    std::int32_t error = -1;
    if (RawCall(0x0607AF, 1, 23, args.Data(), &results) != 0)
        return -1;
    qvrpc::CXdrReader in(results);
    return in.I32(error) ? error : -1;
}

std::string MakeFirmware(const std::vector<std::string> &models, const std::string &version, std::uint64_t payloadBytes)
{
    // The archive is written into a scratch directory and read back; any write error gives an
    // empty string.
    testsupport::ScratchDir dir;
    const std::string path = dir / "image.qvu";
    const std::string error = qvsim::WriteFirmwareArchive(path, {models, version}, payloadBytes);
    if (!error.empty())
        return "";
    return testsupport::ReadFile(path);
}

std::string DownloadMessage(const std::string &image)
{
    const std::string length = std::to_string(image.size());
    // Builds a definite-length block: '#', the count of length digits, the length, then the bytes.
    // A 4096-byte image gets the prefix #44096. A single count digit covers images under
    // 1000000000 bytes.
    return "*CLS;:SYST:FWUP #" + std::to_string(length.size()) + length + image + "\n";
}

} // namespace qvtest
