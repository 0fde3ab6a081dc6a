/*
 * Maps a number reported by the update engine to its log text through a table indexed by that
 * number. Numbers the table does not cover fall back to a formatted text that shows the number in
 * hexadecimal.
 */
#include "update/fwustate.h"

#include "base/mtsfmt.h"

wxString GetFWUStateText(int32_t state)
{
    // A text's position in the table is its state value, so the order must follow tag_FwuState;
    // the null slot keeps 20 and 21 at their own indexes.
    static const wchar_t *const texts[] = {
        L"FWUST_IDLE: Idle -- Nothing to do",
        L"FWUST_PREPARE: Search for sensor with given resource name",
        L"FWUST_OPENDEV: Opening \"normal\" XLA sensor",
        L"FWUST_CHECK: Check for correct sensor type etc.",
        L"FWUST_SETUP: Send FWU vendor requests",
        L"FWUST_SETUPCLOSE: Close \"normal\" XLA sensor",
        L"FWUST_WAIT4UPDATEDEVICE: Wait for re-enumeration as \"Boot\"/FwUpdate device",
        L"FWUST_OPENUPDATEDEVICE: Open FwUpdate device",
        L"FWUST_PREPDOWNLOAD: Send required vendor requests",
        L"FWUST_DOWNLOAD: Download data",
        L"FWUST_READDLSTATUS: Checking for Download okay",
        L"FWUST_CHECKDLCS: Checking for correct checksum",
        L"FWUST_INITPROCESS: Start erasing",
        L"FWUST_ERASING: Wait for erasing finished",
        L"FWUST_PROGRAMMING: Wait for programming finished",
        L"FWUST_DONEPROCESS: Wait for process finished",
        L"FWUST_TIMO: Handling timeout",
        L"FWUST_CANCEL: Canceling FwUpdate",
        L"FWUST_DORESET: send a VRT_RESET_ALL",
        nullptr, // 19 has no text of its own
        L"FWUST_DONE: function done (continue with next file {=FWUST_PREPARE} or goto CLEANUP)",
        L"FWUST_CLEANUP: clean up and goto IDLE",
    };
    // Negative values, values past the end of the table and the null slot all fall through to the
    // formatted text; 19 gives "0x13".
    if (state >= 0 && state < static_cast<int32_t>(std::size(texts)) && texts[state])
        return texts[state];
    // The spelling is the engine log's own.
    return mtsFmt::Format(L"FWUST_???: Unknow ( 0x%x )", state);
}
