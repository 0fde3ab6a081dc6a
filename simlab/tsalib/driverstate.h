// The driver's state, shared by its exported functions: open or not, the
// device list with its lock, and the open sessions by handle. One lock
// guards it all; every exported function takes it.
#pragma once

#include "hublink.h"
#include "sensorsession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvtsa {

struct SListEntry {
    bool usable = false;
    std::string resource, type, serial;
};

struct SUpdateSession {
    CHubLink link;
    std::int32_t state = 1;
    std::int64_t progress = 0;
    std::string text;
};

struct SDriver {
    std::mutex mutex;
    bool open = false;
    int lockDepth = 0;
    std::vector<SListEntry> list; // as of the last refresh; kept still while locked
    std::map<std::int64_t, std::unique_ptr<CSensorSession>> sensors;
    std::map<std::int64_t, std::unique_ptr<SUpdateSession>> updates;
    std::int64_t nextHandle = 0x5100;
};

SDriver &Driver();
// Reads the list from the hub (empty when there is no hub).
std::vector<SListEntry> FetchList();

} // namespace qvtsa
