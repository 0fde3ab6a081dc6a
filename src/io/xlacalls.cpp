/*
 * Wraps the legacy driver's functions, each looked up by name at the call through CallFunction,
 * with kCallUnresolved (-1) as the fallback result. Most wrappers pass their arguments straight
 * through and return the driver's 64-bit result. Three of them convert text. OpenSensor copies the
 * resource into a fixed 8-bit buffer, UpdateOpen sends the resource as ASCII and the path as 8-bit
 * text, and UpdateGetInfoText turns the driver's returned pointer into a wxString.
 */
#include "io/xlacalls.h"

#include "io/drivertext.h"
#include "io/libcall.h"

#include <cstring>

namespace xla {

namespace {

// Fixes the fallback to kCallUnresolved, so a missing function reads as the failure -1 in every
// wrapper below.
template <class Fn, class... Args> int64_t Call(wxDynamicLibrary *lib, const char *name, Args... args)
{
    return CallFunction<Fn>(lib, name, kCallUnresolved, args...);
}

} // namespace

int64_t OpenDriver(wxDynamicLibrary *lib)
{
    return Call<OpenDriverFn>(lib, "XlaOpenDriver");
}

int64_t CloseDriver(wxDynamicLibrary *lib)
{
    return Call<CloseDriverFn>(lib, "XlaCloseDriver");
}

int64_t LockDeviceList(wxDynamicLibrary *lib)
{
    return Call<LockDeviceListFn>(lib, "XlaLockDeviceList");
}

int64_t CommitDeviceList(wxDynamicLibrary *lib)
{
    return Call<CommitDeviceListFn>(lib, "XlaCommitDeviceList");
}

int64_t GetDeviceListLength(wxDynamicLibrary *lib, int64_t *count)
{
    return Call<GetDeviceListLengthFn>(lib, "XlaGetDeviceListLength", count);
}

int64_t GetDeviceInfo(wxDynamicLibrary *lib, int64_t index, char *resource, char *type, char *serial,
    int64_t *usable)
{
    return Call<GetDeviceInfoFn>(lib, "XlaGetDeviceInfo", index, resource, type, serial, usable);
}

int64_t OpenSensor(wxDynamicLibrary *lib, const wxString &resource, int64_t *session)
{
    CDriverBuffer name;
    // A refused resource returns -1 without calling the driver, so it looks like an unresolved
    // call; `*session` is not written here.
    if (!ToDriverBuffer(resource, name))
        return kCallUnresolved;
    // The cast hands the buffer on as const char *, the type OpenSensorFn takes.
    return Call<OpenSensorFn>(lib, "XlaOpenSensor", static_cast<const char *>(name.bytes), session);
}

int64_t CloseSensor(wxDynamicLibrary *lib, int64_t session)
{
    return Call<CloseSensorFn>(lib, "XlaCloseSensor", session);
}

int64_t SendCommand(wxDynamicLibrary *lib, int64_t session, const char *command, int64_t timeoutMs)
{
    return Call<SendCommandFn>(lib, "XlaSendCommand", session, command, timeoutMs);
}

int64_t DataAvailable(wxDynamicLibrary *lib, int64_t session, int64_t *count)
{
    return Call<DataAvailableFn>(lib, "XlaDataAvailable", session, count);
}

int64_t GetData(wxDynamicLibrary *lib, int64_t session, int64_t *kind, int64_t *size, int64_t *pending)
{
    return Call<GetDataFn>(lib, "XlaGetData", session, kind, size, pending);
}

// The driver is given `length` as the size of `buffer`.
int64_t GetStringResult(wxDynamicLibrary *lib, int64_t session, char *buffer, int64_t length)
{
    return Call<GetStringResultFn>(lib, "XlaGetStringResult", session, buffer, length);
}

int64_t GetBinaryResult(wxDynamicLibrary *lib, int64_t session, void *buffer, int64_t size, int64_t *copied)
{
    return Call<GetBinaryResultFn>(lib, "XlaGetBinaryResult", session, buffer, size, copied);
}

int64_t GetFloatArrayLength(wxDynamicLibrary *lib, int64_t session, int64_t *count)
{
    return Call<GetFloatArrayLengthFn>(lib, "XlaGetFloatArrayLength", session, count);
}

int64_t GetFloatArray(wxDynamicLibrary *lib, int64_t session, float *values, int64_t count, int64_t *copied)
{
    return Call<GetFloatArrayFn>(lib, "XlaGetFloatArray", session, values, count, copied);
}

int64_t GetFloatResult(wxDynamicLibrary *lib, int64_t session, float *first, float *second, float *third)
{
    return Call<GetFloatResultFn>(lib, "XlaGetFloatResult", session, first, second, third);
}

int64_t GetLongResult(wxDynamicLibrary *lib, int64_t session, int64_t *first, int64_t *second, int64_t *third)
{
    return Call<GetLongResultFn>(lib, "XlaGetLongResult", session, first, second, third);
}

int64_t GetBitfieldResult(wxDynamicLibrary *lib, int64_t session, int64_t *first, int64_t *second,
    int64_t *third)
{
    return Call<GetBitfieldResultFn>(lib, "XlaGetBitfieldResult", session, first, second, third);
}

int64_t EmptyAllBuffers(wxDynamicLibrary *lib, int64_t session)
{
    return Call<EmptyAllBuffersFn>(lib, "XlaEmptyAllBuffers", session);
}

int64_t UpdateOpen(wxDynamicLibrary *lib, const wxString &resource, const wxString &firmwarePath,
    int64_t *session)
{
    // ToAscii puts "_" for each non-ASCII character, so the resource cannot fail conversion here;
    // for example "USB::Ä1" is sent as "USB::_1".
    const wxCharBuffer asciiResource = resource.ToAscii('_');
    wxCharBuffer path;
    if (!ToDriverText(firmwarePath, path))
        return kCallUnresolved;
    return Call<UpdateOpenFn>(lib, "XlaUpdateOpen", asciiResource.data(), path.data(), session);
}

int64_t UpdateGetState(wxDynamicLibrary *lib, int64_t session, int32_t *state)
{
    return Call<UpdateGetStateFn>(lib, "XlaUpdateGetState", session, state);
}

int64_t UpdateGetProgress(wxDynamicLibrary *lib, int64_t session)
{
    // The progress is the return value itself, so a negative result, -1 for a missing function
    // included, is a failure and not progress.
    return Call<UpdateGetProgressFn>(lib, "XlaUpdateGetProgress", session);
}

wxString UpdateGetInfoText(wxDynamicLibrary *lib, int64_t session)
{
    // The fallback here is a null pointer instead of kCallUnresolved; the cast gives it the const
    // char * type that UpdateGetInfoTextFn returns.
    const char *text = CallFunction<UpdateGetInfoTextFn>(lib, "XlaUpdateGetInfoText",
        static_cast<const char *>(nullptr), session);
    // The driver's text is copied up to its terminating null, and the wrapper never frees the
    // pointer; a null pointer gives an empty string.
    return text ? FromDriverBytes(text, std::strlen(text)) : wxString();
}

int64_t UpdateClose(wxDynamicLibrary *lib, int64_t *session)
{
    // The session goes by pointer here, unlike CloseSensor, which takes it by value.
    return Call<UpdateCloseFn>(lib, "XlaUpdateClose", session);
}

} // namespace xla
