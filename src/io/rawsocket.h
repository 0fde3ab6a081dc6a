// Byte-level work on the raw SCPI socket, shared by the raw transport, the
// socket event handler and the firmware write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <wx/string.h>

class wxSocketBase;

// The SCPI port of a network instrument.
constexpr unsigned short kScpiRawPort = 5025;

// Whether bytes (or the peer's close) wait to be read; waits at most `ms`
// for them on the socket itself, so it works in any nesting of event loops.
bool WaitSocketReadable(wxSocketBase &socket, int ms);

// Reads what is waiting, at most `maxBytes`, without waiting, and appends it
// as text to `buffer`; the number of bytes read.
size_t ReadSocketInto(wxSocketBase &socket, wxString &buffer, size_t maxBytes);

// Writes the block. The loop ends when a write transfers nothing or the
// connection is lost (a peer that closed mid-write), instead of spinning;
// the number of bytes written.
uint64_t WriteSocketAll(wxSocketBase &socket, const uint8_t *data, uint64_t length);
