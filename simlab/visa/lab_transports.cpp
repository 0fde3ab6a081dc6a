// The lab's build of the VISA library has one extra transport kind: the
// simulated USB bus. It takes the USB resources on the bus; any other goes on
// to the library's own kinds.
#include "bus_directory.h"
#include "transport.h"

namespace qvvisa {

const std::vector<ExtraTransport> &extraTransports() {
    static const std::vector<ExtraTransport> kinds{{"simulated USB bus", listBusResources, openUsbBusTransport}};
    return kinds;
}

} // namespace qvvisa
