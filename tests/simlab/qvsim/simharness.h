// Test harness for the simulator: the real qvsim binary runs on a lab of the
// shared helpers (tests/support/lab.h); these small clients of our own talk to
// its devices (raw TCP, the USB bus frames, VXI-11 over ONC RPC), never
// through the VISA library.
#pragma once

#include "lab.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// Every test gets its own address in 127.0.10.0/24 (see tests/README.md).
std::string Address(int host);

// How long a client waits for an answer that must come: only a hang takes longer.
constexpr int kHangMs = static_cast<int>(testsupport::kHangLimit.count());

// Runs qvsim to its end with the given arguments (bad labs, --help): its exit
// status, -1 when it did not end; what it wrote in `output`.
int RunQvsim(const std::vector<std::string> &args, std::string &output);

class CTcpClient {
public:
    ~CTcpClient();
    bool Connect(const std::string &address, std::uint16_t port);
    bool Send(const std::string &data);
    // One line with its line feed, or nullopt at the time-out / end of file.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Whatever arrives within the time; stops early at maxBytes.
    std::string ReadFor(int timeoutMs, std::size_t maxBytes);
    bool PeerClosed(int timeoutMs);
    void Close();
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::string m_pending;
};

class CUsbClient {
public:
    ~CUsbClient();
    bool Connect(const std::string &socketPath);
    // Sends a message in frames of at most chunk bytes; eom on the last.
    bool SendMessage(const std::string &message, std::size_t chunk = 64 * 1024 - 1, bool eom = true);
    // Collects BUS_MSG_IN frames until one with eom; nullopt at the time-out.
    std::optional<std::string> ReadAnswer(int timeoutMs);
    // Collects answer bytes for a while, whatever their eom.
    std::string ReadFor(int timeoutMs, std::size_t maxBytes);
    std::optional<int> ReadStb(int timeoutMs);
    void Close();

private:
    bool ReadFrame(std::uint8_t &op, std::string &payload, int timeoutMs);
    int m_fd = -1;
};

// A minimal VXI-11 client: portmapper, core channel, the calls the tool's
// VISA library makes.
class CVxiClient {
public:
    struct SReadResult {
        std::int32_t error = -1;
        std::int32_t reason = 0;
        std::string data;
    };
    static constexpr std::uint32_t kFlagEnd = 0x08;
    static constexpr std::uint32_t kFlagTermChar = 0x80;
    static constexpr std::int32_t kReasonRequestCount = 1, kReasonTermChar = 2, kReasonEnd = 4;

    ~CVxiClient();
    // GETPORT over TCP or UDP; nullopt when the portmapper does not answer.
    static std::optional<std::uint32_t> GetPort(const std::string &address, std::uint32_t program,
                                                std::uint32_t version, bool udp);
    bool Connect(const std::string &address, std::string &error);
    std::int32_t CreateLink(const std::string &deviceName, std::int32_t &lid, std::uint32_t &maxRecvSize,
                            bool lockDevice = false, std::uint32_t lockTimeoutMs = 0);
    // Device_WriteResp error; size written into written.
    std::int32_t Write(std::int32_t lid, const std::string &data, std::uint32_t flags, std::uint32_t &written);
    SReadResult Read(std::int32_t lid, std::uint32_t requestSize, std::uint32_t ioTimeoutMs,
                     std::uint32_t flags = 0, char termChar = 0);
    std::int32_t ReadStb(std::int32_t lid, std::uint8_t &stb);
    std::int32_t DestroyLink(std::int32_t lid);
    // Sends a call and returns the accept_stat of the reply (-1: no reply).
    int RawCall(std::uint32_t program, std::uint32_t version, std::uint32_t procedure, const std::string &args,
                std::string *results = nullptr);

    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    std::uint32_t m_xid = 1;
};

// A firmware archive for the given models and version, read back into memory.
std::string MakeFirmware(const std::vector<std::string> &models, const std::string &version,
                         std::uint64_t payloadBytes = 64 * 1024);
// The download message as the tool builds it: command, blank, block, line feed.
std::string DownloadMessage(const std::string &image);

} // namespace qvtest
