// The LAN library has no simulated bus: it never reads $QVSIM_BUS, lists no
// bus entries and opens no USB resource. It stands in for bus_directory.cpp
// and usb_bus_transport.cpp.
#include "bus_directory.h"
#include "transport.h"

namespace qvvisa {

std::vector<std::string> listBusResources() { return {}; }

ViStatus openUsbBusTransport(const ResourceName &, const Deadline &, const OpenOptions &,
                             std::unique_ptr<Transport> &, std::string &why) {
    why = "this library reaches LAN instruments only (VXI-11 and raw sockets), no USB";
    return VI_ERROR_RSRC_NFOUND;
}

} // namespace qvvisa
