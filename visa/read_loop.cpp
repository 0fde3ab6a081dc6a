#include "read_loop.h"

namespace qvvisa {
namespace {

enum class Stop { No, End, TermChar, MaxCount };

// Moves pending bytes into the caller's buffer until a stop condition. END
// on the last byte wins over a termination character there, as in VISA.
Stop drain(PendingInput &pending, const ReadOptions &options, ViByte *buf, std::size_t count, std::size_t &ret) {
    while (pending.pos < pending.data.size() && ret < count) {
        const unsigned char c = static_cast<unsigned char>(pending.data[pending.pos++]);
        buf[ret++] = c;
        if (pending.pos == pending.data.size() && pending.endAfterData)
            break;
        if (options.termCharEnabled && c == options.termChar)
            return Stop::TermChar;
    }
    if (pending.pos >= pending.data.size() && pending.endAfterData) {
        pending.endAfterData = false; // END belongs to the last byte, now delivered
        return Stop::End;
    }
    return ret >= count ? Stop::MaxCount : Stop::No;
}

} // namespace

ViStatus readMessage(Transport &transport, PendingInput &pending, const ReadOptions &options, ViByte *buf,
                     std::size_t count, const Deadline &deadline, std::size_t &retCount) {
    retCount = 0;
    for (;;) {
        switch (drain(pending, options, buf, count, retCount)) {
        case Stop::End:
            return VI_SUCCESS;
        case Stop::TermChar:
            return VI_SUCCESS_TERM_CHAR;
        case Stop::MaxCount:
            return VI_SUCCESS_MAX_CNT;
        case Stop::No:
            break;
        }
        Chunk chunk;
        ViStatus status = transport.receive(count - retCount, options, deadline, chunk);
        if (status != VI_SUCCESS)
            return status;
        pending.data = std::move(chunk.data);
        pending.pos = 0;
        pending.endAfterData = chunk.end;
    }
}

} // namespace qvvisa
