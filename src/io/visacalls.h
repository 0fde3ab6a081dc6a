// The VISA functions the tool calls, each looked up by name at the call
// (io/libcall.h). Every wrapper gives the library's status, or
// kCallUnresolved when the library lacks the function; visa::Succeeded tells
// success (0 and the positive completion codes) from failure.
#pragma once

#include "io/visadefs.h"

#include <wx/string.h>

class wxDynamicLibrary;

namespace visa {

constexpr ViStatus kCallUnresolved = kErrorUnsupportedOperation;

ViStatus OpenDefaultRM(wxDynamicLibrary *lib, ViSession *rm);
// `desc` is a buffer of kFindBufLen bytes.
ViStatus FindRsrc(wxDynamicLibrary *lib, ViSession rm, const char *expr, ViFindList *list, ViUInt32 *count,
    char *desc);
ViStatus FindNext(wxDynamicLibrary *lib, ViFindList list, char *desc);
// Opens `resource` (converted to 8-bit text). A resource with no 8-bit form
// or longer than 255 bytes is refused with kErrorInvalidResourceName, never
// cut. A "::SOCKET" session has no END, so its reads are made to end at a
// line feed (termination character enabled) right after the open.
// `*vi` is set to 0 first; the session the library gives decides, as callers
// test it rather than the status.
ViStatus Open(wxDynamicLibrary *lib, ViSession rm, const wxString &resource, ViAccessMode mode,
    ViUInt32 timeoutMs, ViSession *vi);
ViStatus Close(wxDynamicLibrary *lib, ViObject vi);
ViStatus Read(wxDynamicLibrary *lib, ViSession vi, ViByte *buffer, ViUInt32 count, ViUInt32 *returned);
ViStatus Write(wxDynamicLibrary *lib, ViSession vi, const ViByte *buffer, ViUInt32 count, ViUInt32 *returned);
ViStatus SetAttribute(wxDynamicLibrary *lib, ViObject vi, ViAttr attribute, ViAttrState value);
ViStatus ReadSTB(wxDynamicLibrary *lib, ViSession vi, ViUInt16 *statusByte);

// Whether a resource string names a raw socket ("TCPIP0::host::port::SOCKET").
bool IsSocketResource(const wxString &resource);

} // namespace visa
