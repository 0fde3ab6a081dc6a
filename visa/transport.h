// One open connection to an instrument, whatever carries it. Each transport
// (VXI-11, raw socket, and any a build adds) lives in a file of its own; the
// session rules (read loop, time-outs, status codes) stay above this class.
#pragma once

#include "deadline.h"
#include "qvvisa.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qvvisa {

struct ResourceName;

// One piece of an answer as the transport delivers it.
struct Chunk {
    std::string data;
    bool end = false; // the message ends with this chunk (USB EOM, VXI-11 END)
};

// How a read may end besides END and the count (VI_ATTR_TERMCHAR, VI_ATTR_TERMCHAR_EN).
struct ReadOptions {
    bool termCharEnabled = false;
    unsigned char termChar = '\n';
};

// What viOpen asks of the connection besides reaching the device.
struct OpenOptions {
    bool exclusive = false;      // VI_EXCLUSIVE_LOCK: the device itself is locked where it can be (VXI-11)
    ViUInt32 lockTimeoutMs = 0;  // how long to wait for another client's lock
};

class Transport {
public:
    virtual ~Transport() = default;

    // Sends `len` bytes as one message, streaming it without copying it whole;
    // END goes with the last byte when `end`. The time-out applies to each
    // transfer step (one VXI-11 device_write, one bus frame, one socket block),
    // as with any VISA, so a large image at a slow device's pace still goes
    // out. `written` counts what the device took.
    virtual ViStatus write(const ViByte *data, std::size_t len, bool end, ViUInt32 stepTimeoutMs,
                           std::size_t &written) = 0;

    // Receives the next piece of an answer, at most `maxBytes` long.
    virtual ViStatus receive(std::size_t maxBytes, const ReadOptions &options, const Deadline &deadline,
                             Chunk &out) = 0;

    // False for a raw socket: it carries no status byte and no device clear.
    virtual bool hasStatusByte() const { return true; }

    // IEEE 488.2 status byte.
    virtual ViStatus readStb(const Deadline &deadline, ViUInt16 &stb) = 0;

    // Device clear: the device drops its pending answer and input.
    virtual ViStatus clear(const Deadline &deadline) = 0;

    // An exclusive lock on the device itself, where the protocol has one (VXI-11).
    virtual ViStatus lockDevice(ViUInt32 timeoutMs) { (void)timeoutMs; return VI_SUCCESS; }
    virtual ViStatus unlockDevice() { return VI_SUCCESS; }
    // A lock on the device shared by the clients that name the same key, where
    // the protocol has one (HiSLIP); unlockDevice gives the exclusive lock
    // back first, then the shared one.
    virtual bool hasSharedLock() const { return false; }
    virtual ViStatus lockDeviceShared(const std::string &key, ViUInt32 timeoutMs) {
        (void)key;
        (void)timeoutMs;
        return VI_ERROR_NSUP_OPER;
    }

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

// The connection itself (name lookup, connect, portmapper, link) takes what
// the network takes, capped here: a host that has gone silent ends an open
// with VI_ERROR_TMO after this long. viOpen's own time-out only bounds lock waits.
constexpr ViUInt32 kConnectLimitMs = 3000;

// Opening: each returns VI_SUCCESS and a transport, or an error with `why`.
ViStatus openVxi11Transport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                            std::unique_ptr<Transport> &out, std::string &why);
ViStatus openHislipTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                             std::unique_ptr<Transport> &out, std::string &why);
ViStatus openSocketTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                             std::unique_ptr<Transport> &out, std::string &why);

// Opens a USB resource through the build's USB kinds, each in turn.
// VI_ERROR_RSRC_NFOUND when none holds it.
ViStatus openUsbTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                          std::unique_ptr<Transport> &out, std::string &why);

// The resources the build's USB kinds list for viFindRsrc, in their order,
// ahead of the networks' finds.
std::vector<std::string> listExtraResources();

// A USB transport kind that a build of the library links in: the shipped
// build the kernel's usbtmc driver, the lab's build its simulated USB bus
// (one kind per build, so a USB resource always means one thing). It takes
// only its own resources: the library asks each kind in turn and goes on to
// the next when one answers VI_ERROR_RSRC_NFOUND.
struct ExtraTransport {
    const char *name;
    // The resources it has now, for viFindRsrc; the library filters them.
    std::vector<std::string> (*list)();
    // Opens a USB resource it holds; VI_ERROR_RSRC_NFOUND when it holds none
    // by that name.
    ViStatus (*openUsb)(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                        std::unique_ptr<Transport> &out, std::string &why);
};

// The USB kinds of this build. Every build of the library defines it once,
// in a file of its own: the shipped build in shipped_transports.cpp (the
// kernel's usbtmc driver), the lab's build beside its bus transport.
const std::vector<ExtraTransport> &extraTransports();

} // namespace qvvisa
