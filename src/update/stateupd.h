// The update sequencer's states. 14 to 31 are names only; no tick enters them.
#pragma once

#include <cstdint>

enum tag_eStateUpd : int32_t {
    ST_UPD_UNDEF = -1,
    ST_UPD_IDLE = 0,
    ST_UPD_START = 1,
    ST_UPD_GETDATA = 2,
    ST_UPD_OPENCOMM = 3,
    ST_UPD_CHKLEGLOCK = 4,
    ST_UPD_TXFER = 5,
    ST_UPD_CHECKTXFER = 6,
    ST_UPD_FLASH = 7,
    ST_UPD_REBOOT = 8,
    ST_UPD_UPAGAIN = 9,
    ST_UPD_READSTATUS = 10,
    ST_UPD_CLOSECOMM = 11,
    ST_UPD_FINISHSILENT = 12,
    ST_UPD_FINISH = 13,
};
