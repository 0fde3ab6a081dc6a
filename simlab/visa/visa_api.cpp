// The exported VISA functions: argument checks, session rules and status codes
// above the transports.
#include "bus_directory.h"
#include "find_expr.h"
#include "qvvisa.h"
#include "resource_name.h"
#include "sessions.h"
#include "status_text.h"

#include <cstring>
#include <new>

using namespace qvvisa;

namespace {

// Access modes a caller may pass; locks are accepted and have no effect, as
// every session here has its device to itself.
constexpr ViAccessMode kKnownAccessModes = 1 | 2 | 4;

// viOpen's time-out bounds the whole open (name lookup, connect, link). A caller
// that passes 0, as many do because a standard VISA uses it only for lock waits,
// gets the default I/O time-out instead of a certain failure.
Deadline openDeadline(ViUInt32 timeoutMs) {
    // Example: a timeout of 0 gives a deadline kDefaultTimeoutMs from now, and 3000 gives one 3000
    // ms from now.
    return Deadline::afterMs(timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs);
}

// Copies a caller's string of at most 255 characters; false when it is longer
// (it is never read past 256 bytes).
bool boundedString(const char *text, std::string &out) {
    // strnlen looks at most one byte past the limit, so a long or unterminated string is never
    // scanned further than that.
    const std::size_t len = ::strnlen(text, kMaxResourceLength + 1);
    if (len > kMaxResourceLength)
        return false;
    out.assign(text, len);
    return true;
}

void copyDescription(ViChar desc[], const std::string &resource) {
    if (!desc)
        return;
    // Zeroing the whole buffer and copying at most VI_FIND_BUFLEN - 1 bytes keeps the text
    // terminated: a 300-character name arrives as its first 255 characters.
    std::memset(desc, 0, VI_FIND_BUFLEN);
    std::memcpy(desc, resource.c_str(), std::min<std::size_t>(resource.size(), VI_FIND_BUFLEN - 1));
}

ViStatus openTransport(const ResourceName &name, const Deadline &deadline, std::unique_ptr<Transport> &out,
                       std::string &why) {
    switch (name.kind) {
    case ResourceKind::UsbInstr: return openUsbBusTransport(name, deadline, out, why);
    case ResourceKind::TcpipInstr: return openVxi11Transport(name, deadline, out, why);
    case ResourceKind::TcpipSocket: return openSocketTransport(name, deadline, out, why);
    }
    // This is reached only for a kind that the switch does not list.
    return VI_ERROR_INV_RSRC_NAME;
}

ViStatus openSession(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
    auto rm = lookup<ResourceManager>(sesn);
    if (!rm)
        return VI_ERROR_INV_OBJECT;
    if (!vi)
        return report(rm.get(), VI_ERROR_INV_PARAMETER, "viOpen: no place for the session handle");
    *vi = VI_NULL;
    // *vi was cleared just above, before any later check, so every failure below leaves the caller
    // a null handle.
    if (!name)
        return report(rm.get(), VI_ERROR_INV_RSRC_NAME, "viOpen: no resource string");
    std::string text;
    if (!boundedString(name, text))
        return report(rm.get(), VI_ERROR_INV_RSRC_NAME, "failed to open a resource: longer than 255 characters");
    // Any bit outside the three known modes is refused: mode 8 fails, while mode 5 passes.
    if (mode & ~kKnownAccessModes)
        return report(rm.get(), VI_ERROR_INV_ACC_MODE, "failed to open " + text + ": unknown access mode");
    ResourceName parsed;
    std::string why;
    // Parsing and opening share one status, so a bad name and a failed connect both end in the
    // single report below, with why naming the cause.
    ViStatus status = parseResourceName(text, parsed, why);
    std::unique_ptr<Transport> transport;
    if (status == VI_SUCCESS)
        status = openTransport(parsed, openDeadline(timeout), transport, why);
    if (status != VI_SUCCESS)
        return report(rm.get(), status, "failed to open " + text + ": " + why);
    auto session = std::make_shared<Instrument>();
    session->owner = sesn;
    session->resource = text;
    session->transport = std::move(transport);
    *vi = registerObject(session);
    return VI_SUCCESS;
}

template <class Op> ViStatus withInstrument(ViSession vi, Op op) {
    auto session = lookup<Instrument>(vi);
    if (!session)
        return VI_ERROR_INV_OBJECT;
    // The session mutex is held for the whole operation, so calls on one session run one at a
    // time.
    std::lock_guard<std::mutex> lock(session->mutex);
    return op(*session);
}

// Adds the resource and the transport's own last error to what report records.
ViStatus transportFailure(Instrument &s, ViStatus status, const char *what) {
    return report(&s, status, std::string(what) + " on " + s.resource + ": " + s.transport->lastError());
}

} // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi) {
    if (!vi)
        return VI_ERROR_INV_PARAMETER;
    // A std::bad_alloc from creating or registering the manager leaves *vi null and returns
    // VI_ERROR_ALLOC.
    try {
        *vi = registerObject(std::make_shared<ResourceManager>());
    } catch (const std::bad_alloc &) {
        *vi = VI_NULL;
        return VI_ERROR_ALLOC;
    }
    return VI_SUCCESS;
}

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) try {
    // The outputs are cleared first, so every failure leaves a null list and a zero count.
    if (vi)
        *vi = VI_NULL;
    if (retCnt)
        *retCnt = 0;
    auto rm = lookup<ResourceManager>(sesn);
    if (!rm)
        return VI_ERROR_INV_OBJECT;
    FindExpression matcher;
    std::string text, why;
    if (!expr || !boundedString(expr, text))
        return report(rm.get(), VI_ERROR_INV_EXPR, "viFindRsrc: missing or over-long expression");
    if (matcher.compile(text, why) != VI_SUCCESS)
        return report(rm.get(), VI_ERROR_INV_EXPR, "viFindRsrc: bad expression " + text + ": " + why);
    auto list = std::make_shared<FindList>();
    // Only names from listBusResources are searched.
    list->found = filterResources(matcher, listBusResources());
    if (list->found.empty())
        return report(rm.get(), VI_ERROR_RSRC_NFOUND, "viFindRsrc: nothing matches " + text);
    if (retCnt)
        *retCnt = static_cast<ViUInt32>(list->found.size());
    copyDescription(desc, list->found.front());
    // The first match has already gone to desc, so viFindNext starts at the second; with three
    // matches it returns two more, then VI_ERROR_RSRC_NFOUND.
    list->next = 1;
    list->owner = sesn;
    // With no place for the handle, the list is not registered and is destroyed when this call
    // returns.
    if (vi)
        *vi = registerObject(list);
    return VI_SUCCESS;
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viFindRsrc: ") + e.what());
}

ViStatus viFindNext(ViFindList vi, ViChar desc[]) {
    auto list = lookup<FindList>(vi);
    if (!list)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(list->mutex);
    // next only grows, so once it is past the end every further call returns VI_ERROR_RSRC_NFOUND.
    if (list->next >= list->found.size())
        return VI_ERROR_RSRC_NFOUND;
    copyDescription(desc, list->found[list->next++]);
    return VI_SUCCESS;
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) try {
    return openSession(sesn, name, mode, timeout, vi);
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viOpen: ") + e.what());
}

ViStatus viClose(ViObject vi) {
    // Closing VI_NULL is answered with a warning; any other unknown handle is an error.
    if (vi == VI_NULL)
        return VI_WARN_NULL_OBJECT;
    return unregisterObject(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) try {
    if (retCnt)
        *retCnt = 0;
    return withInstrument(vi, [&](Instrument &s) {
        // A null buffer is allowed only with a count of 0.
        if (!buf && cnt > 0)
            return report(&s, VI_ERROR_USER_BUF, "viRead: no buffer");
        std::size_t got = 0;
        ViStatus status =
            readMessage(*s.transport, s.pending, buf, cnt, Deadline::afterMs(s.timeoutMs), got);
        if (retCnt)
            *retCnt = static_cast<ViUInt32>(got);
        // Error codes are negative as ViStatus, so completion codes such as VI_SUCCESS_MAX_CNT
        // pass through unchanged while failures get the transport's context. retCnt still tells
        // how many bytes came before a failure.
        return status < 0 ? transportFailure(s, status, "read") : status;
    });
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viRead: ") + e.what());
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) try {
    if (retCnt)
        *retCnt = 0;
    return withInstrument(vi, [&](Instrument &s) {
        if (!buf && cnt > 0)
            return report(&s, VI_ERROR_USER_BUF, "viWrite: no buffer");
        std::size_t written = 0;
        ViStatus status = s.transport->write(buf, cnt, Deadline::afterMs(s.timeoutMs), written);
        if (retCnt)
            *retCnt = static_cast<ViUInt32>(written);
        // retCnt reports what the device took, even when the write fails part way.
        return status < 0 ? transportFailure(s, status, "write") : status;
    });
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viWrite: ") + e.what());
}

ViStatus viReadSTB(ViSession vi, ViPUInt16 status) try {
    return withInstrument(vi, [&](Instrument &s) {
        if (!status)
            return report(&s, VI_ERROR_INV_PARAMETER, "viReadSTB: no place for the status byte");
        ViUInt16 stb = 0;
        ViStatus rc = s.transport->readStb(Deadline::afterMs(s.timeoutMs), stb);
        // *status is written only after a successful read.
        if (rc < 0)
            return transportFailure(s, rc, "status byte read");
        *status = stb;
        return VI_SUCCESS;
    });
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viReadSTB: ") + e.what());
}

ViStatus viClear(ViSession vi) {
    // Drops what this side still holds of an earlier answer.
    return withInstrument(vi, [](Instrument &s) {
        // This also drops an END flag still owed to the last byte; the transport itself is not
        // called.
        s.pending = PendingInput{};
        return VI_SUCCESS;
    });
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    auto object = lookupObject(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    auto session = std::dynamic_pointer_cast<Instrument>(object);
    // Only instrument sessions have an attribute here, and only the time-out; everything else, a
    // resource manager or find list included, gets VI_ERROR_NSUP_ATTR.
    if (!session || attrName != VI_ATTR_TMO_VALUE)
        return VI_ERROR_NSUP_ATTR;
    std::lock_guard<std::mutex> lock(session->mutex);
    // Only the low 32 bits count: 0x100001388 and 0x1388 both set 5000 ms.
    session->timeoutMs = static_cast<ViUInt32>(attrValue & 0xFFFFFFFFu);
    return VI_SUCCESS;
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    auto object = lookupObject(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    auto session = std::dynamic_pointer_cast<Instrument>(object);
    if (!session || attrName != VI_ATTR_TMO_VALUE)
        return VI_ERROR_NSUP_ATTR;
    // The attribute is checked before the pointer, so an unsupported attribute is reported even
    // when the pointer is null.
    if (!attrValue)
        return VI_ERROR_INV_PARAMETER;
    // Only 32 bits are written, so a caller may pass a pointer to a ViUInt32.
    std::lock_guard<std::mutex> lock(session->mutex);
    *static_cast<ViUInt32 *>(attrValue) = session->timeoutMs;
    return VI_SUCCESS;
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    if (!desc)
        return VI_ERROR_INV_PARAMETER;
    const char *text = statusText(status);
    // An unknown code still gets a text, and the call then returns VI_WARN_UNKNOWN_STATUS.
    std::string out = text ? text : "Unknown status code.";
    // The last failure on this object says where and why.
    if (auto object = lookupObject(vi)) {
        const std::string context = object->contextOf(status);
        if (!context.empty())
            out += " (" + context + ")";
    }
    // A null or unknown handle skips the context, and the description is cut to fit VI_FIND_BUFLEN
    // like a resource name.
    copyDescription(desc, out);
    return text ? VI_SUCCESS : VI_WARN_UNKNOWN_STATUS;
}

} // extern "C"
