// The VISA library as the tool sees it: the standard widths, the few status
// codes and attributes the tool uses, and the type of every function it looks
// up by name. Declared here on our side; the tool never includes a VISA
// library's own header (a build-time check compares the two).
#pragma once

#include <cstdint>

namespace visa {

// Sessions, find lists and status codes are 32-bit; the status byte is 16-bit.
using ViUInt32 = std::uint32_t;
using ViUInt16 = std::uint16_t;
using ViStatus = std::int32_t;
using ViObject = ViUInt32;
using ViSession = ViObject;
using ViFindList = ViObject;
using ViAttr = ViUInt32;
using ViAccessMode = ViUInt32;
// 64 bits on 64-bit platforms since version 5 of the standard.
using ViAttrState = std::uint64_t;
using ViByte = unsigned char;

// The standard's values under our own names (the standard's are macros in
// its headers). Negative codes are errors; 0 and the positive completion
// codes succeed.
constexpr ViStatus kSuccess = 0;
constexpr ViStatus kSuccessTermChar = 0x3FFF0005;
constexpr ViStatus kSuccessMaxCnt = 0x3FFF0006;
constexpr ViStatus kErrorTimeout = static_cast<ViStatus>(0xBFFF0015);
constexpr ViStatus kErrorInvalidResourceName = static_cast<ViStatus>(0xBFFF0012);
constexpr ViStatus kErrorUnsupportedOperation = static_cast<ViStatus>(0xBFFF0067);
// The resource is there, but this account may not open it (VI_ERROR_NPERMISSION).
constexpr ViStatus kErrorNoPermission = static_cast<ViStatus>(0xBFFF00A8);

constexpr ViAttr kAttrTermChar = 0x3FFF0018;
constexpr ViAttr kAttrTimeoutValue = 0x3FFF001A;
constexpr ViAttr kAttrTermCharEnabled = 0x3FFF0038;
constexpr ViAttr kAttrSendEndEnabled = 0x3FFF0016;
constexpr ViAttrState kTrue = 1;
constexpr ViAttrState kFalse = 0;

constexpr ViAccessMode kNoLock = 0;
// Resource strings and find descriptions travel in buffers of this size.
constexpr unsigned kFindBufLen = 256;

inline bool Succeeded(ViStatus status)
{
    return status >= 0;
}

using OpenDefaultRMFn = ViStatus (*)(ViSession *rm);
using FindRsrcFn = ViStatus (*)(ViSession rm, const char *expr, ViFindList *list, ViUInt32 *count, char *desc);
using FindNextFn = ViStatus (*)(ViFindList list, char *desc);
using OpenFn = ViStatus (*)(ViSession rm, const char *resource, ViAccessMode mode, ViUInt32 timeoutMs,
    ViSession *vi);
using CloseFn = ViStatus (*)(ViObject vi);
using ReadFn = ViStatus (*)(ViSession vi, ViByte *buffer, ViUInt32 count, ViUInt32 *returned);
using WriteFn = ViStatus (*)(ViSession vi, const ViByte *buffer, ViUInt32 count, ViUInt32 *returned);
using SetAttributeFn = ViStatus (*)(ViObject vi, ViAttr attribute, ViAttrState value);
using ReadSTBFn = ViStatus (*)(ViSession vi, ViUInt16 *statusByte);

} // namespace visa
