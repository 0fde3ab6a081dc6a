// Frames of the simulated bus (layout in busproto.h) and the big-endian
// numbers inside them, shared by the simulator's legacy hub and the legacy
// driver library.
#pragma once

#include "busproto.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace qvbus {

inline void PutU32(std::string &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

inline void PutU64(std::string &out, std::uint64_t value)
{
    PutU32(out, static_cast<std::uint32_t>(value >> 32));
    PutU32(out, static_cast<std::uint32_t>(value));
}

inline void PutFloat(std::string &out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, bits);
}

// Reads from data at pos and advances it; the caller checks the room.
inline std::uint32_t GetU32(const std::string &data, std::size_t &pos)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[pos++]);
    return value;
}

inline std::uint64_t GetU64(const std::string &data, std::size_t &pos)
{
    const std::uint64_t high = GetU32(data, pos);
    return (high << 32) | GetU32(data, pos);
}

inline float GetFloat(const std::string &data, std::size_t &pos)
{
    const std::uint32_t bits = GetU32(data, pos);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline std::string Frame(std::uint8_t op, const std::string &payload)
{
    std::string frame(1, static_cast<char>(op));
    PutU32(frame, static_cast<std::uint32_t>(payload.size()));
    return frame + payload;
}

} // namespace qvbus
