// The shipped library adds no transport kind to its own: it lists and opens
// only what it reaches itself (LAN instruments).
#include "transport.h"

namespace qvvisa {

const std::vector<ExtraTransport> &extraTransports() {
    static const std::vector<ExtraTransport> none;
    return none;
}

} // namespace qvvisa
