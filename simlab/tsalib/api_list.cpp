// The driver's life and its device list.
#include "driverstate.h"
#include "qvtsalib.h"

#include <busframe.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace qvtsa {

// One driver state for the whole process, built on first use; each entry point here takes its
// mutex before touching it.
SDriver &Driver()
{
    static SDriver driver;
    return driver;
}

// A failed ask or any answer code other than LEG_ENTRIES gives an empty list. Each line is tab
// separated: usable flag, resource, type, then serial as the rest of the line; only the text "1"
// counts as usable.
std::vector<SListEntry> FetchList()
{
    std::vector<SListEntry> list;
    std::uint8_t op = 0;
    std::string answer;
    if (!AskHub(qvbus::LEG_LIST, "", op, answer) || op != qvbus::LEG_ENTRIES)
        return list;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        SListEntry entry;
        std::string usable;
        std::getline(fields, usable, '\t');
        std::getline(fields, entry.resource, '\t');
        std::getline(fields, entry.type, '\t');
        std::getline(fields, entry.serial);
        entry.usable = usable == "1";
        list.push_back(entry);
    }
    return list;
}

namespace {
// Reports each lock and commit to the hub with the lock depth after it.
void Note(const char *action, int depth) { TellHub(qvbus::LEG_NOTE, std::string(action) + " " + std::to_string(depth)); }

void CopyText(char *buffer, const std::string &text)
{
    if (!buffer)
        return;
    // Truncates to XLA_DEVICE_INFO_TEXT_SIZE - 1 bytes and always terminates, so the buffer must
    // hold XLA_DEVICE_INFO_TEXT_SIZE bytes; a null buffer is skipped.
    const std::size_t n = std::min<std::size_t>(text.size(), XLA_DEVICE_INFO_TEXT_SIZE - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}
} // namespace

} // namespace qvtsa

using namespace qvtsa;

extern "C" {

int64_t XlaOpenDriver(void)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.open = true;
    return XLA_SUCCESS;
}

int64_t XlaCloseDriver(void)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Drops every session, update and list entry and resets the lock depth, whether or not the
    // driver was open.
    d.sensors.clear();
    d.updates.clear();
    d.list.clear();
    d.lockDepth = 0;
    d.open = false;
    return XLA_SUCCESS;
}

int64_t XlaLockDeviceList(void)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.open)
        return XLA_ERR_DRIVER_CLOSED;
    // Only the outermost lock fetches; nested locks keep the snapshot taken then.
    if (d.lockDepth == 0)
        d.list = FetchList();
    Note("lock", ++d.lockDepth);
    return XLA_SUCCESS;
}

int64_t XlaCommitDeviceList(void)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.open)
        return XLA_ERR_DRIVER_CLOSED;
    // A commit without a lock leaves the depth at 0 and still refetches.
    if (d.lockDepth > 0)
        --d.lockDepth;
    if (d.lockDepth == 0)
        d.list = FetchList(); // what changed while locked shows now
    Note("commit", d.lockDepth);
    return XLA_SUCCESS;
}

int64_t XlaGetDeviceListLength(int64_t *count)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (count)
        *count = 0;
    if (!d.open)
        return XLA_ERR_DRIVER_CLOSED;
    if (!count)
        return XLA_ERR_BAD_ARGUMENT;
    // Unlocked, every length call refetches; locked, it counts the snapshot.
    if (d.lockDepth == 0)
        d.list = FetchList();
    *count = static_cast<int64_t>(d.list.size());
    return XLA_SUCCESS;
}

int64_t XlaGetDeviceInfo(int64_t index, char *resource, char *type, char *serial, int64_t *usable)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (usable)
        *usable = 0;
    if (!d.open)
        return XLA_ERR_DRIVER_CLOSED;
    // The index refers to the list as last fetched; this call never refetches, so it matches the
    // preceding length call or lock.
    if (index < 0 || index >= static_cast<int64_t>(d.list.size()))
        return XLA_ERR_BAD_ARGUMENT;
    const SListEntry &entry = d.list[static_cast<std::size_t>(index)];
    CopyText(resource, entry.resource);
    CopyText(type, entry.type);
    CopyText(serial, entry.serial);
    if (usable)
        *usable = entry.usable ? 1 : 0;
    return XLA_SUCCESS;
}

} // extern "C"
