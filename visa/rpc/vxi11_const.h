// Wire constants of VXI-11 (TCP/IP Instrument Protocol): its RPC programs,
// procedures, device error codes, flags and read reasons, shared by the
// simulator's instrument and the VISA library's client.
#pragma once

#include <cstdint>

namespace qvrpc::vxi11 {

constexpr std::uint32_t kCoreProgram = 0x0607AF;
constexpr std::uint32_t kAbortProgram = 0x0607B0;
constexpr std::uint32_t kVersion = 1;

enum ECoreProc : std::uint32_t {
    CREATE_LINK = 10,
    DEVICE_WRITE = 11,
    DEVICE_READ = 12,
    DEVICE_READSTB = 13,
    DEVICE_TRIGGER = 14,
    DEVICE_CLEAR = 15,
    DEVICE_REMOTE = 16,
    DEVICE_LOCAL = 17,
    DEVICE_LOCK = 18,
    DEVICE_UNLOCK = 19,
    DEVICE_ENABLE_SRQ = 20,
    DEVICE_DOCMD = 22,
    DESTROY_LINK = 23,
    CREATE_INTR_CHAN = 25,
    DESTROY_INTR_CHAN = 26,
};
constexpr std::uint32_t kAbortProcDeviceAbort = 1;

enum EDeviceError : std::int32_t {
    ERR_NONE = 0,
    ERR_SYNTAX = 1,
    ERR_DEVICE_NOT_ACCESSIBLE = 3,
    ERR_INVALID_LINK = 4,
    ERR_PARAMETER = 5,
    ERR_NOT_SUPPORTED = 8,
    ERR_LOCKED = 11,
    ERR_NO_LOCK_HELD = 12,
    ERR_IO_TIMEOUT = 15,
};

// Device_Flags of device_write, device_read and the other calls.
constexpr std::uint32_t kFlagWaitLock = 0x01;
constexpr std::uint32_t kFlagEnd = 0x08;
constexpr std::uint32_t kFlagTermChar = 0x80;

// Bits of device_read's reason: why the device stopped sending.
constexpr std::int32_t kReasonRequestCount = 1;
constexpr std::int32_t kReasonTermChar = 2;
constexpr std::int32_t kReasonEnd = 4;

} // namespace qvrpc::vxi11
