/*
 * Waits, reads and writes on a wxWidgets socket, polling its descriptor and going by its last
 * transfer counts; received bytes become text through FromDriverBytes.
 */
#include "io/rawsocket.h"

#include "io/drivertext.h"

#include <algorithm>
#include <poll.h>
#include <vector>
#include <wx/socket.h>

namespace {

// One write call hands the socket at most this much, so the count fits its 32-bit argument.
constexpr uint64_t kMaxWriteChunk = 1u << 20;

} // namespace

bool WaitSocketReadable(wxSocketBase &socket, int ms)
{
    if (!socket.IsOk())
        return false;
    const int fd = static_cast<int>(socket.GetSocket());
    if (fd < 0)
        return false;
    pollfd watch{};
    watch.fd = fd;
    watch.events = POLLIN;
    // A negative wait becomes 0, a check that does not block; poll gives 0 on timeout and -1 on
    // error, and both count as not readable.
    return ::poll(&watch, 1, std::max(ms, 0)) > 0;
}

size_t ReadSocketInto(wxSocketBase &socket, wxString &buffer, size_t maxBytes)
{
    std::vector<char> bytes(maxBytes);
    socket.Read(bytes.data(), static_cast<wxUint32>(maxBytes));
    // LastReadCount decides how much is appended, not maxBytes; a read of nothing appends nothing.
    const size_t count = socket.LastReadCount();
    if (count > 0)
        buffer += FromDriverBytes(bytes.data(), count);
    return count;
}

uint64_t WriteSocketAll(wxSocketBase &socket, const uint8_t *data, uint64_t length)
{
    uint64_t written = 0;
    while (written < length && socket.IsConnected() && !socket.IsClosed()) {
        // Each call takes at most 1 MiB, so a 3 MiB block takes three writes, and a short write
        // goes on from `written`.
        const uint64_t chunk = std::min(length - written, kMaxWriteChunk);
        socket.Write(data + written, static_cast<wxUint32>(chunk));
        const wxUint32 count = socket.LastWriteCount();
        if (count == 0)
            break;
        written += count;
    }
    return written;
}
