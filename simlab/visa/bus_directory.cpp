/*
 * Lists the simulated bus's resources from the directory named by the qvbus::kBusEnv variable:
 * sockets in its USB folder and regular files in its LAN folder. listBusResources and
 * findUsbSocket both go through busDirectory and entriesOfType. An unset or empty variable
 * therefore gives an empty list or VI_ERROR_RSRC_NFOUND, and an unreadable folder contributes
 * nothing.
 */
#include "bus_directory.h"

#include "resource_name.h"

#include <busproto.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace qvvisa {
namespace {

// Names of the directory's entries of the given file type (S_IFSOCK, S_IFREG).
std::vector<std::string> entriesOfType(const std::string &dir, mode_t type) {
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Names longer than kMaxResourceLength are skipped, so they never show up as resources.
        if (name == "." || name == ".." || name.size() > kMaxResourceLength)
            continue;
        struct stat st {};
        // stat follows symbolic links, so a link to a socket or regular file counts as one.
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type)
            names.push_back(name);
    }
    ::closedir(d);
    // Sorting makes the order, and which match findUsbSocket picks first, independent of readdir's
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::string busDirectory() {
    const char *bus = std::getenv(qvbus::kBusEnv);
    // An empty value is treated as unset.
    return bus && *bus ? std::string(bus) : std::string();
}

std::vector<std::string> listBusResources() {
    const std::string bus = busDirectory();
    if (bus.empty())
        return {};
    std::vector<std::string> all = entriesOfType(bus + "/" + qvbus::kUsbDir, S_IFSOCK);
    for (auto &lan : entriesOfType(bus + "/" + qvbus::kLanDir, S_IFREG))
        all.push_back(std::move(lan));
    return all;
}

ViStatus findUsbSocket(const ResourceName &wanted, std::string &socketPath, std::string &why) {
    const std::string bus = busDirectory();
    if (bus.empty()) {
        why = std::string(qvbus::kBusEnv) + " is not set: there is no USB bus to look on";
        return VI_ERROR_RSRC_NFOUND;
    }
    const std::string usbDir = bus + "/" + qvbus::kUsbDir;
    for (const auto &name : entriesOfType(usbDir, S_IFSOCK)) {
        ResourceName onBus;
        std::string ignored;
        // Names that do not parse are skipped. The first socket, in sorted order, that
        // sameUsbDevice matches is chosen.
        if (parseResourceName(name, onBus, ignored) == VI_SUCCESS && sameUsbDevice(wanted, onBus)) {
            socketPath = usbDir + "/" + name;
            return VI_SUCCESS;
        }
    }
    why = "resource not found on the USB bus " + usbDir;
    return VI_ERROR_RSRC_NFOUND;
}

} // namespace qvvisa
