/*
 * Finds the kernel's usbtmc character devices by scanning a sysfs class directory. For each node
 * it reads the parent USB device's vendor and product ids and serial, plus the interface number
 * and capability bits. findUsbtmcNodes sorts the nodes and marks devices that expose several
 * interfaces. Its list feeds both usbtmcResource, which builds the resource string, and
 * findUsbtmcNode, which maps a parsed resource back to a node. Every call rescans sysfs, so
 * nothing is cached between opens.
 */
#include "usbtmc_find.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <tuple>

namespace qvvisa {
namespace {

constexpr const char *kClassDir = "/class/usbmisc";
constexpr const char *kNodePrefix = "usbtmc";

// The whole value of a sysfs attribute, or false when it is not there.
bool readAttribute(const std::string &path, std::string &value) {
    // An attribute file that exists but is empty still succeeds, with an empty value.
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    value = trimSysfsValue(text.str());
    return true;
}

// A number as sysfs writes it: hex without "0x" for ids and interface
// numbers (base 16), decimal for capabilities (base 10).
bool readNumber(const std::string &path, int base, unsigned long max, unsigned long &value) {
    std::string text;
    // Empty text must be refused here: strtoul on "" returns 0 with `end` already at the
    // terminator and errno untouched, so an empty attribute would pass as 0.
    if (!readAttribute(path, text) || text.empty())
        return false;
    char *end = nullptr;
    // strtoul sets errno only on overflow, so it is cleared first. The `*end` test rejects
    // trailing junk, and `max` rejects a value that parses but is too big, e.g. hex "10000"
    // against 0xFFFF.
    errno = 0;
    value = std::strtoul(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value <= max;
}

// Accepts "usbtmc" followed by one or more digits only: "usbtmc12" passes, while "usbtmc" and
// "usbtmc0a" fail.
bool isNodeName(const char *name) {
    const std::size_t prefix = std::strlen(kNodePrefix);
    if (std::strncmp(name, kNodePrefix, prefix) != 0 || name[prefix] == '\0')
        return false;
    for (const char *c = name + prefix; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

} // namespace

std::string trimSysfsValue(const std::string &raw) {
    std::size_t end = raw.size();
    // Leading white space is kept; a value made only of blanks becomes "".
    while (end > 0 && (raw[end - 1] == '\n' || raw[end - 1] == ' ' || raw[end - 1] == '\t' || raw[end - 1] == '\0'))
        --end;
    return raw.substr(0, end);
}

std::vector<UsbtmcNode> findUsbtmcNodes(const std::string &sysRoot) {
    std::vector<UsbtmcNode> nodes;
    const std::string classDir = sysRoot + kClassDir;
    DIR *dir = ::opendir(classDir.c_str());
    if (!dir)
        return nodes; // no driver loaded, no device ever seen
    while (const dirent *entry = ::readdir(dir)) {
        if (!isNodeName(entry->d_name))
            continue;
        UsbtmcNode node;
        node.name = entry->d_name;
        node.node = "/dev/" + node.name;
        // "device" is the USB interface; its parent folder is the USB device.
        // The paths go through the link, never resolved by hand, so they
        // hold wherever sysfs is mounted (or mocked).
        const std::string intf = classDir + "/" + node.name + "/device";
        const std::string usbDevice = intf + "/..";
        // Only the ids are required. A node without a readable interface number keeps 0, one
        // without capabilities keeps termCharCapable false, and one without a serial keeps "".
        unsigned long vendor = 0, product = 0, number = 0, caps = 0;
        if (!readNumber(usbDevice + "/idVendor", 16, 0xFFFF, vendor) ||
            !readNumber(usbDevice + "/idProduct", 16, 0xFFFF, product))
            continue;
        node.vendorId = static_cast<std::uint32_t>(vendor);
        node.productId = static_cast<std::uint32_t>(product);
        if (readNumber(intf + "/bInterfaceNumber", 16, 0xFF, number))
            node.interfaceNumber = static_cast<int>(number);
        readAttribute(usbDevice + "/serial", node.serial);
        if (readNumber(intf + "/device_capabilities", 10, 0xFF, caps))
            node.termCharCapable = (caps & 1) != 0;
        nodes.push_back(std::move(node));
    }
    ::closedir(dir);
    auto key = [](const UsbtmcNode &n) {
        return std::make_tuple(n.vendorId, n.productId, n.serial, n.interfaceNumber, n.name);
    };
    // Node names compare as text, so "usbtmc10" sorts before "usbtmc2". The name serves only to
    // break ties between otherwise equal keys.
    std::sort(nodes.begin(), nodes.end(), [&](const UsbtmcNode &a, const UsbtmcNode &b) { return key(a) < key(b); });
    // Every pair is compared, so each member of a group of two or more nodes sharing ids and an
    // exactly equal serial gets marked, not just the later ones.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            if (i != j && nodes[i].vendorId == nodes[j].vendorId && nodes[i].productId == nodes[j].productId &&
                nodes[i].serial == nodes[j].serial)
                nodes[i].severalInterfaces = true;
        }
    }
    return nodes;
}

std::string usbtmcResource(const UsbtmcNode &node) {
    if (node.serial.empty())
        return "";
    // At most 32 characters with 8 hex digits per id, well under 40. For vendor 0x12 and product
    // 0x3 the prefix is "USB0::0x0012::0x0003::".
    char ids[40];
    std::snprintf(ids, sizeof ids, "USB0::0x%04X::0x%04X::", static_cast<unsigned>(node.vendorId),
                  static_cast<unsigned>(node.productId));
    std::string resource = ids + node.serial;
    if (node.severalInterfaces)
        resource += "::" + std::to_string(node.interfaceNumber);
    return resource + "::INSTR";
}

bool findUsbtmcNode(const ResourceName &wanted, UsbtmcNode &out, const std::string &sysRoot) {
    if (wanted.kind != ResourceKind::UsbInstr)
        return false;
    // Ordered by interface within a device: the first match is the lowest.
    for (const UsbtmcNode &node : findUsbtmcNodes(sysRoot)) {
        if (node.vendorId != wanted.vendorId || node.productId != wanted.productId)
            continue;
        // Serial compared without regard to case, unlike the exact comparison that sets
        // severalInterfaces.
        if (::strcasecmp(node.serial.c_str(), wanted.serial.c_str()) != 0)
            continue;
        if (wanted.usbInterface >= 0 && wanted.usbInterface != node.interfaceNumber)
            continue;
        out = node;
        return true;
    }
    return false;
}

} // namespace qvvisa
