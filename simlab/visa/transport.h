// One open connection to an instrument, whatever carries it. Each transport
// (simulated USB bus, VXI-11, raw socket) lives in a file of its own; the
// session rules (read loop, time-outs, status codes) stay above this class.
#pragma once

#include "deadline.h"
#include "qvvisa.h"

#include <cstddef>
#include <memory>
#include <string>

namespace qvvisa {

struct ResourceName;

// One piece of an answer as the transport delivers it.
struct Chunk {
    std::string data;
    bool end = false; // the message ends with this chunk (USB EOM, VXI-11 END)
};

class Transport {
public:
    virtual ~Transport() = default;

    // Sends `len` bytes as one message, streaming it without copying it whole;
    // END goes with the last byte. `written` counts what the device took.
    virtual ViStatus write(const ViByte *data, std::size_t len, const Deadline &deadline,
                           std::size_t &written) = 0;

    // Receives the next piece of an answer, at most `maxBytes` long.
    virtual ViStatus receive(std::size_t maxBytes, const Deadline &deadline, Chunk &out) = 0;

    // IEEE 488.2 status byte.
    virtual ViStatus readStb(const Deadline &deadline, ViUInt16 &stb) = 0;

    // A line feed ends a message on transports without an END indicator.
    virtual bool lineFeedEndsMessage() const { return false; }

    // What went wrong last, with context, for the log.
    const std::string &lastError() const { return m_lastError; }

protected:
    ViStatus failWith(ViStatus status, std::string what) {
        m_lastError = std::move(what);
        return status;
    }

private:
    std::string m_lastError;
};

// Opening: each returns VI_SUCCESS and a transport, or an error with `why`.
ViStatus openUsbBusTransport(const ResourceName &rsrc, const Deadline &deadline,
                             std::unique_ptr<Transport> &out, std::string &why);
ViStatus openVxi11Transport(const ResourceName &rsrc, const Deadline &deadline,
                            std::unique_ptr<Transport> &out, std::string &why);
ViStatus openSocketTransport(const ResourceName &rsrc, const Deadline &deadline,
                             std::unique_ptr<Transport> &out, std::string &why);

} // namespace qvvisa
