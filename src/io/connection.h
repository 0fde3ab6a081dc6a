// How a device is reached; the channel operations dispatch on it.
#pragma once

enum tag_eConnection {
    CONN_UNDEF = -1,     // none
    CONN_RAW = 0,        // raw TCP socket on the SCPI port
    CONN_LEGACYOLD = 1,  // legacy sensor driver
    CONN_LEGACYNEW = 2,  // legacy sensor driver, newer sensors
    CONN_VISA = 3,       // VISA session
};
