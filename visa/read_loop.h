// The one read loop of all sessions: it ends a read at END, at an enabled
// termination character, or when the caller's buffer is full.
#pragma once

#include "transport.h"

namespace qvvisa {

// Bytes a transport delivered beyond what the last read could take; they open
// the next read.
struct PendingInput {
    std::string data;
    std::size_t pos = 0;
    bool endAfterData = false;
    bool empty() const { return pos >= data.size() && !endAfterData; }
};

// Reads into buf[0..count). Returns VI_SUCCESS at the end of a message,
// VI_SUCCESS_TERM_CHAR at the enabled termination character,
// VI_SUCCESS_MAX_CNT when the buffer filled first, or the transport's error
// (VI_ERROR_TMO, VI_ERROR_CONN_LOST, ...) with the bytes so far in `retCount`.
ViStatus readMessage(Transport &transport, PendingInput &pending, const ReadOptions &options, ViByte *buf,
                     std::size_t count, const Deadline &deadline, std::size_t &retCount);

} // namespace qvvisa
