// The few driver-library functions the device discovery calls, looked up by
// name at each call: the libraries are never linked. A function that cannot
// be found is a null pointer, and the caller treats the call as failed.
#pragma once

#include <cstdint>
#include <wx/dynlib.h>

namespace drivercalls {

// VISA, with the standard's widths.
using ViStatus = int32_t;
using ViSession = uint32_t;
using ViUInt16 = uint16_t;
using ViUInt32 = uint32_t;
using ViFindRsrcFn = ViStatus (*)(ViSession rm, const char *expression, ViSession *findList, ViUInt32 *count,
    char *description);
using ViFindNextFn = ViStatus (*)(ViSession findList, char *description);
using ViOpenFn = ViStatus (*)(ViSession rm, const char *resource, ViUInt32 accessMode, ViUInt32 openTimeout,
    ViSession *session);
using ViCloseFn = ViStatus (*)(ViSession object);
using ViReadStbFn = ViStatus (*)(ViSession session, ViUInt16 *statusByte);

// The legacy sensor driver: 64-bit handles, counts and flags.
using XlaVoidFn = int64_t (*)();
using XlaGetDeviceListLengthFn = int64_t (*)(int64_t *count);
using XlaGetDeviceInfoFn = int64_t (*)(int64_t index, char *resource, char *type, char *third, int64_t *flag);
using XlaEmptyAllBuffersFn = int64_t (*)(int64_t session);

template <class Fn> Fn Lookup(wxDynamicLibrary *library, const char *name)
{
    if (!library || !library->IsLoaded() || !library->HasSymbol(name))
        return nullptr;
    return reinterpret_cast<Fn>(library->GetSymbol(name));
}

} // namespace drivercalls
