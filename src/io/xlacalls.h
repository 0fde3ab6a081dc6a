// The legacy driver's functions the tool calls, each looked up by name at the
// call (io/libcall.h). Every wrapper gives the driver's result, or
// kCallUnresolved (a failure, as the driver's own errors are negative) when
// the library lacks the function; output arguments are then left alone.
#pragma once

#include "io/xladefs.h"

#include <wx/string.h>

class wxDynamicLibrary;

namespace xla {

constexpr int64_t kCallUnresolved = -1;

int64_t OpenDriver(wxDynamicLibrary *lib);
int64_t CloseDriver(wxDynamicLibrary *lib);
int64_t LockDeviceList(wxDynamicLibrary *lib);
int64_t CommitDeviceList(wxDynamicLibrary *lib);
int64_t GetDeviceListLength(wxDynamicLibrary *lib, int64_t *count);
// The three buffers hold kDeviceInfoTextSize bytes each.
int64_t GetDeviceInfo(wxDynamicLibrary *lib, int64_t index, char *resource, char *type, char *serial,
    int64_t *usable);
// Opens `resource` (8-bit text in a zeroed 256-byte buffer). A resource with
// no 8-bit form or longer than 255 bytes is refused, never cut: the driver is
// not called and `*session` stays 0.
int64_t OpenSensor(wxDynamicLibrary *lib, const wxString &resource, int64_t *session);
int64_t CloseSensor(wxDynamicLibrary *lib, int64_t session);
int64_t SendCommand(wxDynamicLibrary *lib, int64_t session, const char *command, int64_t timeoutMs);
int64_t DataAvailable(wxDynamicLibrary *lib, int64_t session, int64_t *count);
int64_t GetData(wxDynamicLibrary *lib, int64_t session, int64_t *kind, int64_t *size, int64_t *pending);
int64_t GetStringResult(wxDynamicLibrary *lib, int64_t session, char *buffer, int64_t length);
int64_t GetBinaryResult(wxDynamicLibrary *lib, int64_t session, void *buffer, int64_t size, int64_t *copied);
int64_t GetFloatArrayLength(wxDynamicLibrary *lib, int64_t session, int64_t *count);
int64_t GetFloatArray(wxDynamicLibrary *lib, int64_t session, float *values, int64_t count, int64_t *copied);
int64_t GetFloatResult(wxDynamicLibrary *lib, int64_t session, float *first, float *second, float *third);
int64_t GetLongResult(wxDynamicLibrary *lib, int64_t session, int64_t *first, int64_t *second, int64_t *third);
int64_t GetBitfieldResult(wxDynamicLibrary *lib, int64_t session, int64_t *first, int64_t *second,
    int64_t *third);
int64_t EmptyAllBuffers(wxDynamicLibrary *lib, int64_t session);
// Starts the driver's update engine. The resource goes as ASCII (every other
// character as "_"), the firmware path as 8-bit text; a path with no 8-bit
// form is refused like an unresolved call.
int64_t UpdateOpen(wxDynamicLibrary *lib, const wxString &resource, const wxString &firmwarePath,
    int64_t *session);
int64_t UpdateGetState(wxDynamicLibrary *lib, int64_t session, int32_t *state);
int64_t UpdateGetProgress(wxDynamicLibrary *lib, int64_t session);
// The engine's text for the status line; empty when the call fails.
wxString UpdateGetInfoText(wxDynamicLibrary *lib, int64_t session);
int64_t UpdateClose(wxDynamicLibrary *lib, int64_t *session);

} // namespace xla
