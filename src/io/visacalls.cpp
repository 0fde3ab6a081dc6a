/*
 * Each wrapper forwards to the VISA function of the same name through CallFunction, which gives
 * kCallUnresolved when the library lacks it. Open alone does more. It converts the resource to a
 * fixed 8-bit buffer, and for a "::SOCKET" session it sets and enables a line-feed termination
 * character.
 */
#include "io/visacalls.h"

#include "io/drivertext.h"
#include "io/libcall.h"

namespace visa {

namespace {

template <class Fn, class... Args> ViStatus Call(wxDynamicLibrary *lib, const char *name, Args... args)
{
    // Fixes the fallback status, so every wrapper below returns kCallUnresolved for a missing
    // function.
    return CallFunction<Fn>(lib, name, kCallUnresolved, args...);
}

// Widened to the 64-bit attribute type that viSetAttribute takes.
constexpr ViAttrState kLineFeed = '\n';

} // namespace

ViStatus OpenDefaultRM(wxDynamicLibrary *lib, ViSession *rm)
{
    return Call<OpenDefaultRMFn>(lib, "viOpenDefaultRM", rm);
}

ViStatus FindRsrc(wxDynamicLibrary *lib, ViSession rm, const char *expr, ViFindList *list, ViUInt32 *count,
    char *desc)
{
    return Call<FindRsrcFn>(lib, "viFindRsrc", rm, expr, list, count, desc);
}

ViStatus FindNext(wxDynamicLibrary *lib, ViFindList list, char *desc)
{
    return Call<FindNextFn>(lib, "viFindNext", list, desc);
}

ViStatus Open(wxDynamicLibrary *lib, ViSession rm, const wxString &resource, ViAccessMode mode,
    ViUInt32 timeoutMs, ViSession *vi)
{
    *vi = 0;
    CDriverBuffer name;
    if (!ToDriverBuffer(resource, name))
        return kErrorInvalidResourceName;
    const ViStatus status = Call<OpenFn>(lib, "viOpen", rm, static_cast<const char *>(name.bytes), mode,
        timeoutMs, vi);
    // The statuses of the two attribute calls are dropped; only viOpen's status is returned.
    if (*vi != 0 && IsSocketResource(resource)) {
        SetAttribute(lib, *vi, kAttrTermChar, kLineFeed);
        SetAttribute(lib, *vi, kAttrTermCharEnabled, kTrue);
    }
    return status;
}

ViStatus Close(wxDynamicLibrary *lib, ViObject vi)
{
    return Call<CloseFn>(lib, "viClose", vi);
}

ViStatus Read(wxDynamicLibrary *lib, ViSession vi, ViByte *buffer, ViUInt32 count, ViUInt32 *returned)
{
    return Call<ReadFn>(lib, "viRead", vi, buffer, count, returned);
}

ViStatus Write(wxDynamicLibrary *lib, ViSession vi, const ViByte *buffer, ViUInt32 count, ViUInt32 *returned)
{
    return Call<WriteFn>(lib, "viWrite", vi, buffer, count, returned);
}

ViStatus SetAttribute(wxDynamicLibrary *lib, ViObject vi, ViAttr attribute, ViAttrState value)
{
    return Call<SetAttributeFn>(lib, "viSetAttribute", vi, attribute, value);
}

ViStatus ReadSTB(wxDynamicLibrary *lib, ViSession vi, ViUInt16 *statusByte)
{
    return Call<ReadSTBFn>(lib, "viReadSTB", vi, statusByte);
}

bool IsSocketResource(const wxString &resource)
{
    // Upper-casing first lets "tcpip0::host::5025::socket" match too.
    return resource.Upper().EndsWith("::SOCKET");
}

} // namespace visa
