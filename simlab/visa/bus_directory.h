// The simulated bus as this library sees it: $QVSIM_BUS/usb/<resource> sockets
// of the USB devices present and $QVSIM_BUS/lan/<resource> files of the LAN
// devices that can be discovered (see simlab/common/busproto.h).
#pragma once

#include "qvvisa.h"

#include <string>
#include <vector>

namespace qvvisa {

struct ResourceName;

// Empty when QVSIM_BUS is not set: there is no simulated bus then.
std::string busDirectory();

// Every resource on the bus: USB devices present, then discoverable LAN
// devices, each group sorted by name.
std::vector<std::string> listBusResources();

// The socket of the USB device `wanted` names; VI_ERROR_RSRC_NFOUND when it is
// not on the bus.
ViStatus findUsbSocket(const ResourceName &wanted, std::string &socketPath, std::string &why);

} // namespace qvvisa
