/*
 * Keeps the process-wide tables behind VISA handles and exclusive locks. Registry maps handles to
 * shared VisaObject pointers under one mutex, and closing a handle also removes the objects whose
 * owner is that handle. LockTable maps each lockKey to the Instrument holding it; a condition
 * variable wakes waiters when a key is freed, and locks nest through lockDepth. report stores a
 * status and text on an object and may print failures.
 */
#include "sessions.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>

// The name a failure logged under QVVISA_LOG begins with: the library's own.
#ifndef QVVISA_LOG_PREFIX
#define QVVISA_LOG_PREFIX "tindra-visa"
#endif

namespace qvvisa {
namespace {

// Handles start well away from 0 (VI_NULL) and small numbers callers may mistake
// for them.
constexpr ViObject kFirstHandle = 0x00010001;

struct Registry {
    std::mutex mutex;
    std::map<ViObject, std::shared_ptr<VisaObject>> objects;
    ViObject next = kFirstHandle;
};

Registry &registry() {
    static Registry instance;
    return instance;
}

struct LockTable {
    std::mutex mutex;
    std::condition_variable freed;
    std::map<std::string, const Instrument *> holders;
};

LockTable &locks() {
    static LockTable instance;
    return instance;
}

} // namespace

Instrument::~Instrument() {
    if (lockDepth > 0) {
        // Forcing the depth to 1 lets a single release free the key however deeply it was nested,
        // waking any waiters.
        lockDepth = 1;
        releaseExclusiveLock(*this);
    }
}

ViStatus acquireExclusiveLock(Instrument &session, ViUInt32 timeoutMs) {
    LockTable &table = locks();
    std::unique_lock<std::mutex> lock(table.mutex);
    // A key held by this same session counts as free, so locking is re-entrant: two acquires need
    // two releases.
    auto free = [&] {
        auto it = table.holders.find(session.lockKey);
        return it == table.holders.end() || it->second == &session;
    };
    // With a timeout, the predicate is checked on entry and on each wake; a timeout of 0 fails at
    // once if another session holds the key.
    if (timeoutMs == VI_TMO_INFINITE)
        table.freed.wait(lock, free);
    else if (!table.freed.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return VI_ERROR_RSRC_LOCKED;
    table.holders[session.lockKey] = &session;
    ++session.lockDepth;
    return VI_SUCCESS;
}

bool releaseExclusiveLock(Instrument &session) {
    LockTable &table = locks();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (session.lockDepth == 0)
        return false;
    // Only the release that brings the depth to zero frees the key and wakes waiters.
    if (--session.lockDepth == 0) {
        table.holders.erase(session.lockKey);
        table.freed.notify_all();
    }
    return true;
}

bool lockedByOther(const Instrument &session) {
    LockTable &table = locks();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.holders.find(session.lockKey);
    return it != table.holders.end() && it->second != &session;
}

ViObject registerObject(std::shared_ptr<VisaObject> object) {
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    ViObject handle = reg.next++;
    // On wrap-around the counter skips VI_NULL and starts again at kFirstHandle.
    if (reg.next == VI_NULL)
        reg.next = kFirstHandle;
    reg.objects[handle] = std::move(object);
    return handle;
}

std::shared_ptr<VisaObject> lookupObject(ViObject handle) {
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.objects.find(handle);
    return it == reg.objects.end() ? nullptr : it->second;
}

bool unregisterObject(ViObject handle) {
    std::vector<std::shared_ptr<VisaObject>> closing; // destroyed outside the lock
    Registry &reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.objects.find(handle);
    if (it == reg.objects.end())
        return false;
    closing.push_back(std::move(it->second));
    reg.objects.erase(it);
    // Removes only objects whose owner is exactly this handle.
    for (auto child = reg.objects.begin(); child != reg.objects.end();) {
        if (child->second->owner == handle) {
            closing.push_back(std::move(child->second));
            child = reg.objects.erase(child);
        } else {
            ++child;
        }
    }
    return true;
}

ViStatus report(VisaObject *object, ViStatus status, const std::string &what) {
    if (object) {
        std::lock_guard<std::mutex> lock(object->errorMutex);
        object->lastStatus = status;
        object->lastError = what;
    }
    // Only negative, error statuses are printed, and only when QVVISA_LOG is set to any value; a
    // null object is logged but stores nothing.
    if (status < 0 && std::getenv("QVVISA_LOG"))
        std::fprintf(stderr, "%s: %s (status 0x%08X)\n", QVVISA_LOG_PREFIX, what.c_str(), static_cast<unsigned>(status));
    return status;
}

} // namespace qvvisa
