// USB instruments of the kernel's usbtmc driver, found in sysfs: each
// /sys/class/usbmisc/usbtmcN is one USBTMC interface, its character device
// /dev/usbtmcN. N is not stable across plugging and reboots, so a resource
// is mapped to its node afresh at every open.
#pragma once

#include "resource_name.h"

#include <string>
#include <vector>

namespace qvvisa {

struct UsbtmcNode {
    std::string node;          // "/dev/usbtmc0"
    std::string name;          // "usbtmc0"
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::string serial;        // "" when the device has none
    int interfaceNumber = 0;
    bool severalInterfaces = false; // the device has more than one usbtmc interface
    bool termCharCapable = false;   // USBTMC device capability: TermChar (bit 0)
};

// Every node the driver has now, ordered by device, then interface. Nodes
// whose ids cannot be read are left out (a device being unplugged).
// `sysRoot` is "/sys" but for tests.
std::vector<UsbtmcNode> findUsbtmcNodes(const std::string &sysRoot = "/sys");

// The resource that names a node: USB0::0xVVVV::0xPPPP::SERIAL::INSTR, with
// "::<interface>" before "::INSTR" when its device has several usbtmc
// interfaces. "" for a device without a serial number, which no resource
// string can name (USBTMC asks every device for one).
std::string usbtmcResource(const UsbtmcNode &node);

// The node `wanted` names: ids compared as numbers, the serial without
// regard to case; without an interface number, the device's lowest usbtmc
// interface. False when none is present.
bool findUsbtmcNode(const ResourceName &wanted, UsbtmcNode &out, const std::string &sysRoot = "/sys");

// A sysfs value as the kernel writes it (with a line feed at the end) or as
// a mock does (without): the text without trailing white space.
std::string trimSysfsValue(const std::string &raw);

} // namespace qvvisa
