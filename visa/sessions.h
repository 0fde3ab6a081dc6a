// The library's objects (resource managers, find lists, instrument sessions)
// behind the 32-bit handles callers hold. Handles are never reused, so a closed
// session stays invalid for good.
#pragma once

#include "read_loop.h"
#include "resource_name.h"
#include "transport.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvvisa {

// The default of VI_ATTR_TMO_VALUE.
constexpr ViUInt32 kDefaultTimeoutMs = 2000;

struct VisaObject {
    virtual ~VisaObject() = default;
    ViSession owner = VI_NULL; // the resource manager; VI_NULL for a manager itself
    std::mutex mutex;          // one I/O call at a time per object
    std::mutex errorMutex;     // guards the two fields below
    std::string lastError;     // context of the last failure, for viStatusDesc
    ViStatus lastStatus = VI_SUCCESS;

    // The context kept for `status`, or "" when the last failure was another.
    std::string contextOf(ViStatus status) {
        std::lock_guard<std::mutex> lock(errorMutex);
        return status == lastStatus ? lastError : std::string();
    }
};

struct ResourceManager : VisaObject {};

struct FindList : VisaObject {
    std::vector<std::string> found;
    std::size_t next = 0;
};

struct Instrument : VisaObject {
    ~Instrument() override;
    std::string resource;    // as the caller wrote it, for messages
    ResourceName name;
    std::string lockKey;     // expandedName(name)
    int lockDepth = 0;       // nested exclusive locks this session holds
    int sharedDepth = 0;     // nested shared locks (on the device: HiSLIP)
    std::string sharedKey;   // the key of the shared lock held
    std::unique_ptr<Transport> transport;
    PendingInput pending;
    // Attributes, guarded by `mutex`.
    ViUInt32 timeoutMs = kDefaultTimeoutMs;
    ReadOptions read;
    ViUInt16 ioProtocol = VI_PROT_NORMAL;
    bool sendEnd = true;
};

// Exclusive locks between the sessions of this process, by resource. A
// session that holds one may take it again (nested); others wait for it up
// to `timeoutMs`, then get VI_ERROR_RSRC_LOCKED.
ViStatus acquireExclusiveLock(Instrument &session, ViUInt32 timeoutMs);
// Gives one level back; false when the session held none.
bool releaseExclusiveLock(Instrument &session);
// True when another session holds the resource's lock.
bool lockedByOther(const Instrument &session);

// Registers `object` and returns its new handle.
ViObject registerObject(std::shared_ptr<VisaObject> object);

// The object behind a handle, or null.
std::shared_ptr<VisaObject> lookupObject(ViObject handle);

template <class T> std::shared_ptr<T> lookup(ViObject handle) {
    return std::dynamic_pointer_cast<T>(lookupObject(handle));
}

// Removes the object and, for a resource manager, everything it opened.
// False when the handle is unknown. The transports close once the last
// caller holding them is done.
bool unregisterObject(ViObject handle);

// Writes a failure with context to stderr when QVVISA_LOG is set, and keeps it
// on the object for viStatusDesc.
ViStatus report(VisaObject *object, ViStatus status, const std::string &what);

} // namespace qvvisa
