// The exported VISA functions: argument checks, session rules and status codes
// above the transports.
#include "find_expr.h"
#include "lan_discovery.h"
#include "qvvisa.h"
#include "resource_name.h"
#include "sessions.h"
#include "status_text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>

using namespace qvvisa;

namespace {

// Access modes a caller may pass: VI_EXCLUSIVE_LOCK, VI_SHARED_LOCK (accepted,
// no effect: viOpen takes no shared lock) and VI_LOAD_CONFIG (nothing to load).
constexpr ViAccessMode kKnownAccessModes = VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG;

// Copies a caller's string of at most 255 characters; false when it is longer
// (it is never read past 256 bytes).
bool boundedString(const char *text, std::string &out) {
    const std::size_t len = ::strnlen(text, kMaxResourceLength + 1);
    if (len > kMaxResourceLength)
        return false;
    out.assign(text, len);
    return true;
}

void copyDescription(ViChar desc[], const std::string &resource) {
    if (!desc)
        return;
    std::memset(desc, 0, VI_FIND_BUFLEN);
    std::memcpy(desc, resource.c_str(), std::min<std::size_t>(resource.size(), VI_FIND_BUFLEN - 1));
}

ViStatus openTransport(const ResourceName &name, const OpenOptions &options, std::unique_ptr<Transport> &out,
                       std::string &why) {
    const Deadline deadline = Deadline::afterMs(kConnectLimitMs);
    switch (name.kind) {
    case ResourceKind::UsbInstr: return openUsbTransport(name, deadline, options, out, why);
    case ResourceKind::TcpipInstr: return openVxi11Transport(name, deadline, options, out, why);
    case ResourceKind::TcpipSocket: return openSocketTransport(name, deadline, options, out, why);
    case ResourceKind::TcpipHislip: return openHislipTransport(name, deadline, options, out, why);
    }
    return VI_ERROR_INV_RSRC_NAME;
}

// viOpen's time-out bounds only the wait for a lock, as in VISA; the
// connection has its own cap (kConnectLimitMs).
ViStatus openSession(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViPSession vi) {
    auto rm = lookup<ResourceManager>(sesn);
    if (!rm)
        return VI_ERROR_INV_OBJECT;
    if (!vi)
        return report(rm.get(), VI_ERROR_INV_PARAMETER, "viOpen: no place for the session handle");
    *vi = VI_NULL;
    if (!name)
        return report(rm.get(), VI_ERROR_INV_RSRC_NAME, "viOpen: no resource string");
    std::string text;
    if (!boundedString(name, text))
        return report(rm.get(), VI_ERROR_INV_RSRC_NAME, "failed to open a resource: longer than 255 characters");
    if (mode & ~kKnownAccessModes)
        return report(rm.get(), VI_ERROR_INV_ACC_MODE, "failed to open " + text + ": unknown access mode");
    auto session = std::make_shared<Instrument>();
    std::string why;
    ViStatus status = parseResourceName(text, session->name, why);
    if (status != VI_SUCCESS)
        return report(rm.get(), status, "failed to open " + text + ": " + why);
    session->owner = sesn;
    session->resource = text;
    session->lockKey = expandedName(session->name);
    const OpenOptions options{(mode & VI_EXCLUSIVE_LOCK) != 0, timeout};
    if (options.exclusive && acquireExclusiveLock(*session, timeout) != VI_SUCCESS)
        return report(rm.get(), VI_ERROR_RSRC_LOCKED, "failed to open " + text + ": locked by another session");
    status = openTransport(session->name, options, session->transport, why);
    if (status != VI_SUCCESS)
        return report(rm.get(), status, "failed to open " + text + ": " + why);
    *vi = registerObject(session);
    return VI_SUCCESS;
}

// Runs an I/O operation on a session; another session's exclusive lock stops it.
template <class Op> ViStatus withInstrument(ViSession vi, Op op) {
    auto session = lookup<Instrument>(vi);
    if (!session)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(session->mutex);
    if (lockedByOther(*session))
        return report(session.get(), VI_ERROR_RSRC_LOCKED, session->resource + " is locked by another session");
    return op(*session);
}

// "*STB?" as text, for a raw socket whose session asks for IEEE 488.2 strings.
ViStatus queryStatusByte(Instrument &s, ViUInt16 &stb) {
    static const char query[] = "*STB?\n";
    std::size_t written = 0;
    ViStatus status = s.transport->write(reinterpret_cast<const ViByte *>(query), sizeof query - 1, true,
                                         s.timeoutMs, written);
    if (status != VI_SUCCESS)
        return status;
    char line[32] = {};
    std::size_t got = 0;
    const ReadOptions untilLineFeed{true, '\n'};
    status = readMessage(*s.transport, s.pending, untilLineFeed, reinterpret_cast<ViByte *>(line), sizeof line - 1,
                         Deadline::afterMs(s.timeoutMs), got);
    if (status < 0)
        return status;
    char *end = nullptr;
    const long value = std::strtol(line, &end, 10);
    if (end == line || value < 0 || value > 255)
        return VI_ERROR_IO;
    stb = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

void mergeDiscovered(std::vector<std::string> &all, const std::vector<std::string> &discovered) {
    for (const auto &resource : discovered) {
        const bool listed = std::any_of(all.begin(), all.end(), [&](const std::string &known) {
            return ::strcasecmp(known.c_str(), resource.c_str()) == 0;
        });
        if (!listed)
            all.push_back(resource);
    }
}

ViStatus transportFailure(Instrument &s, ViStatus status, const char *what) {
    return report(&s, status, std::string(what) + " on " + s.resource + ": " + s.transport->lastError());
}

// A shared lock lives on the device alone (HiSLIP): its server lets in every
// client that names the same key, this process's other sessions too.
ViStatus lockShared(Instrument &s, ViUInt32 timeout, ViConstString requestedKey, ViChar accessKey[]) {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.transport->hasSharedLock())
        return report(&s, VI_ERROR_NSUP_OPER, "viLock on " + s.resource + ": shared locks need a HiSLIP resource");
    std::string key;
    if (requestedKey && !boundedString(requestedKey, key))
        return report(&s, VI_ERROR_INV_PARAMETER, "viLock on " + s.resource + ": the key is longer than 255 characters");
    if (s.sharedDepth > 0) {
        if (!key.empty() && key != s.sharedKey)
            return report(&s, VI_ERROR_RSRC_LOCKED, "viLock on " + s.resource + ": a shared lock with another key is held");
        ++s.sharedDepth;
        copyDescription(accessKey, s.sharedKey);
        return VI_SUCCESS_NESTED_SHARED;
    }
    if (key.empty()) {
        static std::atomic<unsigned> next{1};
        key = "tindra-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
    }
    const ViStatus status = s.transport->lockDeviceShared(key, timeout);
    if (status != VI_SUCCESS)
        return transportFailure(s, status, "shared device lock");
    s.sharedKey = key;
    s.sharedDepth = 1;
    copyDescription(accessKey, key);
    return VI_SUCCESS;
}

} // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi) {
    if (!vi)
        return VI_ERROR_INV_PARAMETER;
    try {
        *vi = registerObject(std::make_shared<ResourceManager>());
    } catch (const std::bad_alloc &) {
        *vi = VI_NULL;
        return VI_ERROR_ALLOC;
    }
    return VI_SUCCESS;
}

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt, ViChar desc[]) try {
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
    // The entries of the build's extra kinds first (the lab's bus), then what
    // answered on the networks; a find that cannot list a TCPIP resource
    // sends nothing.
    std::vector<std::string> all = listExtraResources();
    if (mayMatchPrefix(text, "TCPIP"))
        mergeDiscovered(all, discoverLanResources(discoveryWaitMs(QVVISA_DEFAULT_DISCOVERY_MS)));
    list->found = filterResources(matcher, all);
    if (list->found.empty())
        return report(rm.get(), VI_ERROR_RSRC_NFOUND, "viFindRsrc: nothing matches " + text);
    if (retCnt)
        *retCnt = static_cast<ViUInt32>(list->found.size());
    copyDescription(desc, list->found.front());
    list->next = 1;
    list->owner = sesn;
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
    if (vi == VI_NULL)
        return VI_WARN_NULL_OBJECT;
    return unregisterObject(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) try {
    if (retCnt)
        *retCnt = 0;
    return withInstrument(vi, [&](Instrument &s) {
        if (!buf && cnt > 0)
            return report(&s, VI_ERROR_USER_BUF, "viRead: no buffer");
        std::size_t got = 0;
        ViStatus status = readMessage(*s.transport, s.pending, s.read, buf, cnt, Deadline::afterMs(s.timeoutMs), got);
        if (retCnt)
            *retCnt = static_cast<ViUInt32>(got);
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
        ViStatus status = s.transport->write(buf, cnt, s.sendEnd, s.timeoutMs, written);
        if (retCnt)
            *retCnt = static_cast<ViUInt32>(written);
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
        if (!s.transport->hasStatusByte() && s.ioProtocol != VI_PROT_4882_STRS)
            return report(&s, VI_ERROR_NSUP_OPER, "viReadSTB on " + s.resource +
                                                      ": a raw socket has no status byte (set VI_ATTR_IO_PROT to "
                                                      "VI_PROT_4882_STRS to have \"*STB?\" asked)");
        ViStatus rc = s.transport->hasStatusByte() ? s.transport->readStb(Deadline::afterMs(s.timeoutMs), stb)
                                                   : queryStatusByte(s, stb);
        if (rc < 0)
            return transportFailure(s, rc, "status byte read");
        *status = stb;
        return VI_SUCCESS;
    });
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viReadSTB: ") + e.what());
}

ViStatus viClear(ViSession vi) try {
    // The device drops its pending answer and input; this side what it still holds.
    return withInstrument(vi, [](Instrument &s) {
        s.pending = PendingInput{};
        ViStatus status = s.transport->clear(Deadline::afterMs(s.timeoutMs));
        return status < 0 ? transportFailure(s, status, "device clear") : status;
    });
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viClear: ") + e.what());
}

ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViUInt16 *intfType, ViUInt16 *intfNum,
                       ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) try {
    auto rm = lookup<ResourceManager>(rmSesn);
    if (!rm)
        return VI_ERROR_INV_OBJECT;
    std::string text, why;
    ResourceName parsed;
    if (!rsrcName || !boundedString(rsrcName, text))
        return report(rm.get(), VI_ERROR_INV_RSRC_NAME, "viParseRsrc: missing or over-long resource");
    const ViStatus status = parseResourceName(text, parsed, why);
    if (status != VI_SUCCESS)
        return report(rm.get(), status, "viParseRsrc: " + text + ": " + why);
    if (intfType)
        *intfType = interfaceType(parsed);
    if (intfNum)
        *intfNum = static_cast<ViUInt16>(parsed.board);
    copyDescription(rsrcClass, resourceClass(parsed));
    copyDescription(expandedUnaliasedName, expandedName(parsed));
    copyDescription(aliasIfExists, "");
    return VI_SUCCESS;
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viParseRsrc: ") + e.what());
}

ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViUInt16 *intfType, ViUInt16 *intfNum) {
    return viParseRsrcEx(rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

// Exclusive locks between the sessions of this process, and on the device
// itself where the protocol has one (VXI-11 device_lock, HiSLIP AsyncLock),
// so other clients are kept out too.
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstString requestedKey,
                ViChar accessKey[]) try {
    auto session = lookup<Instrument>(vi);
    if (!session)
        return VI_ERROR_INV_OBJECT;
    if (lockType == VI_SHARED_LOCK)
        return lockShared(*session, timeout, requestedKey, accessKey);
    if (lockType != VI_EXCLUSIVE_LOCK)
        return report(session.get(), VI_ERROR_INV_LOCK_TYPE,
                      "viLock on " + session->resource + ": the lock type is neither exclusive nor shared");
    copyDescription(accessKey, "");
    if (acquireExclusiveLock(*session, timeout) != VI_SUCCESS)
        return report(session.get(), VI_ERROR_RSRC_LOCKED,
                      "viLock on " + session->resource + ": locked by another session");
    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->lockDepth > 1)
        return VI_SUCCESS_NESTED_EXCLUSIVE;
    ViStatus status = session->transport->lockDevice(timeout);
    if (status != VI_SUCCESS) {
        releaseExclusiveLock(*session);
        return transportFailure(*session, status, "device lock");
    }
    return VI_SUCCESS;
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viLock: ") + e.what());
}

// The exclusive lock is given back first, then the shared one.
ViStatus viUnlock(ViSession vi) try {
    auto session = lookup<Instrument>(vi);
    if (!session)
        return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->lockDepth == 0 && session->sharedDepth > 0) {
        if (--session->sharedDepth > 0)
            return VI_SUCCESS_NESTED_SHARED;
        session->sharedKey.clear();
        ViStatus status = session->transport->unlockDevice();
        return status < 0 ? transportFailure(*session, status, "shared device unlock") : VI_SUCCESS;
    }
    if (!releaseExclusiveLock(*session))
        return report(session.get(), VI_ERROR_SESN_NLOCKED, "viUnlock on " + session->resource + ": no lock held");
    if (session->lockDepth > 0)
        return VI_SUCCESS_NESTED_EXCLUSIVE;
    ViStatus status = session->transport->unlockDevice();
    return status < 0 ? transportFailure(*session, status, "device unlock") : VI_SUCCESS;
} catch (const std::exception &e) {
    return report(nullptr, VI_ERROR_SYSTEM_ERROR, std::string("viUnlock: ") + e.what());
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    if (!desc)
        return VI_ERROR_INV_PARAMETER;
    const char *text = statusText(status);
    std::string out = text ? text : "Unknown status code.";
    // The last failure on this object says where and why.
    if (auto object = lookupObject(vi)) {
        const std::string context = object->contextOf(status);
        if (!context.empty())
            out += " (" + context + ")";
    }
    copyDescription(desc, out);
    return text ? VI_SUCCESS : VI_WARN_UNKNOWN_STATUS;
}

} // extern "C"
