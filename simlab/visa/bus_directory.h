// The simulated bus as this library sees it: $QVSIM_BUS/usb/<resource> sockets
// of the USB devices present and $QVSIM_BUS/lan/<resource> files of the LAN
// devices that can be discovered (see simlab/common/busproto.h).
#pragma once

#include "qvvisa.h"

#include <memory>
#include <string>
#include <vector>

namespace qvvisa {

struct ResourceName;
struct OpenOptions;
class Deadline;
class Transport;

// Empty when QVSIM_BUS is not set: there is no simulated bus then.
std::string busDirectory();

// Every resource on the bus: USB devices present, then discoverable LAN
// devices, each group sorted by name.
std::vector<std::string> listBusResources();

// The socket of the USB device `wanted` names; VI_ERROR_RSRC_NFOUND when it is
// not on the bus.
ViStatus findUsbSocket(const ResourceName &wanted, std::string &socketPath, std::string &why);

// Opens the USB device `rsrc` names on the bus (usb_bus_transport.cpp).
ViStatus openUsbBusTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                             std::unique_ptr<Transport> &out, std::string &why);

} // namespace qvvisa
