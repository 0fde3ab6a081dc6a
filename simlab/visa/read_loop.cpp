/*
 * Fills a caller's buffer from an instrument's answer and keeps the bytes the buffer could not
 * take in the session's PendingInput for the next read. A read ends at END, at a line feed on
 * transports that use one, or when the buffer is full.
 */
#include "read_loop.h"

namespace qvvisa {
namespace {

constexpr char kLineFeed = '\n';

enum class Stop { No, End, MaxCount };

// Moves pending bytes into the caller's buffer until a stop condition.
Stop drain(PendingInput &pending, bool lineFeedEnds, ViByte *buf, std::size_t count, std::size_t &ret) {
    while (pending.pos < pending.data.size() && ret < count) {
        const char c = pending.data[pending.pos++];
        buf[ret++] = static_cast<ViByte>(c);
        if (lineFeedEnds && c == kLineFeed)
            return Stop::End;
    }
    // This is checked before the count, so a buffer filled by exactly the last byte of an END
    // chunk reports END: count 5 and chunk "ABCDE" give VI_SUCCESS, not VI_SUCCESS_MAX_CNT.
    if (pending.pos >= pending.data.size() && pending.endAfterData) {
        pending.endAfterData = false; // END belongs to the last byte, now delivered
        return Stop::End;
    }
    // With count 0 and nothing pending, this returns MaxCount before anything is received.
    return ret >= count ? Stop::MaxCount : Stop::No;
}

} // namespace

ViStatus readMessage(Transport &transport, PendingInput &pending, ViByte *buf, std::size_t count,
                     const Deadline &deadline, std::size_t &retCount) {
    retCount = 0;
    const bool lineFeedEnds = transport.lineFeedEndsMessage();
    for (;;) {
        switch (drain(pending, lineFeedEnds, buf, count, retCount)) {
        case Stop::End:
            return VI_SUCCESS;
        case Stop::MaxCount:
            return VI_SUCCESS_MAX_CNT;
        case Stop::No:
            break;
        }
        // Stop::No means pending is used up, so replacing it below loses nothing.
        Chunk chunk;
        ViStatus status = transport.receive(count - retCount, deadline, chunk);
        if (status != VI_SUCCESS)
            return status;
        pending.data = std::move(chunk.data);
        pending.pos = 0;
        pending.endAfterData = chunk.end;
    }
}

} // namespace qvvisa
