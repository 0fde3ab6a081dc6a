// The shipped library's USB kind: instruments of the kernel's usbtmc driver
// (/dev/usbtmcN). The lab's build has its simulated bus in its place.
#include "transport.h"
#include "usbtmc_transport.h"

namespace qvvisa {

const std::vector<ExtraTransport> &extraTransports() {
    static const std::vector<ExtraTransport> kinds = {{"usbtmc", listUsbtmcResources, openUsbtmcTransport}};
    return kinds;
}

} // namespace qvvisa
