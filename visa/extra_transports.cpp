// USB resources through the build's USB transport kinds, in their order.
#include "resource_name.h"
#include "transport.h"

namespace qvvisa {

std::vector<std::string> listExtraResources() {
    std::vector<std::string> all;
    for (const ExtraTransport &kind : extraTransports()) {
        for (auto &resource : kind.list())
            all.push_back(std::move(resource));
    }
    return all;
}

ViStatus openUsbTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                          std::unique_ptr<Transport> &out, std::string &why) {
    // The first kind's reason is kept: it is the one a caller of that build
    // looks for ("not on the bus").
    std::string firstWhy;
    for (const ExtraTransport &kind : extraTransports()) {
        std::string kindWhy;
        const ViStatus status = kind.openUsb(rsrc, deadline, options, out, kindWhy);
        if (status != VI_ERROR_RSRC_NFOUND) {
            why = kindWhy;
            return status;
        }
        if (firstWhy.empty())
            firstWhy = kindWhy;
    }
    why = firstWhy.empty() ? "no USB instrument " + expandedName(rsrc) + " is present" : firstWhy;
    return VI_ERROR_RSRC_NFOUND;
}

} // namespace qvvisa
