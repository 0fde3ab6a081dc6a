// Small socket helpers shared by the transports. Every failure comes back
// as a text that names what was being done ("bind 127.0.10.1:111/tcp: ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvsim {

struct SSocketResult {
    int fd = -1;
    int error = 0;       // errno of the failing call
    std::string message; // empty on success
};

SSocketResult ListenTcp(const std::string &address, std::uint16_t port);
SSocketResult BindUdp(const std::string &address, std::uint16_t port);
SSocketResult ListenUnix(const std::string &path);
std::uint16_t LocalPort(int fd);
// The broadcast address of the interface that holds `address`; empty when
// none does or it has none (loopback).
std::string BroadcastAddressOf(const std::string &address);

// Sends everything (no SIGPIPE); false once the peer is gone.
bool WriteAll(int fd, const void *data, std::size_t len);
// Reads exactly len bytes; false at end of file or error.
bool ReadExact(int fd, void *data, std::size_t len);
// One read; 0 at end of file, -1 on error.
long ReadSome(int fd, void *data, std::size_t len);

// Waits up to timeoutMs for fd to become readable; false on time-out.
bool WaitReadable(int fd, int timeoutMs);

void CloseFd(int &fd);

} // namespace qvsim
