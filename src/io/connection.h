// How a device is reached; the channel operations dispatch on it.
#pragma once

#include <cstdint>

// A 32-bit type of its own: any value may arrive here (the operations treat
// one outside 0 to 3 as none), and every one of them must be representable.
enum tag_eConnection : int32_t {
    CONN_UNDEF = -1,     // none
    CONN_RAW = 0,        // raw TCP socket on the SCPI port
    CONN_LEGACYOLD = 1,  // legacy sensor driver
    CONN_LEGACYNEW = 2,  // legacy sensor driver, newer sensors
    CONN_VISA = 3,       // VISA session
};
