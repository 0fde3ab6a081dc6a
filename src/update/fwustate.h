// The legacy driver's update engine reports its progress as one of these
// states; only FWUST_IDLE (the engine has finished) means something to the
// sequencer, the rest go to the log with their texts.
#pragma once

#include <cstdint>
#include <wx/string.h>

enum tag_FwuState : int32_t {
    FWUST_IDLE = 0,
    FWUST_PREPARE = 1,
    FWUST_OPENDEV = 2,
    FWUST_CHECK = 3,
    FWUST_SETUP = 4,
    FWUST_SETUPCLOSE = 5,
    FWUST_WAIT4UPDATEDEVICE = 6,
    FWUST_OPENUPDATEDEVICE = 7,
    FWUST_PREPDOWNLOAD = 8,
    FWUST_DOWNLOAD = 9,
    FWUST_READDLSTATUS = 10,
    FWUST_CHECKDLCS = 11,
    FWUST_INITPROCESS = 12,
    FWUST_ERASING = 13,
    FWUST_PROGRAMMING = 14,
    FWUST_DONEPROCESS = 15,
    FWUST_TIMO = 16,
    FWUST_CANCEL = 17,
    FWUST_DORESET = 18,
    FWUST_DONE = 20,
    FWUST_CLEANUP = 21,
};

// The log text of an engine state; states without a text of their own (19,
// and everything outside 0 to 21) are written with their number.
wxString GetFWUStateText(int32_t state);
