/*
 * Turns a sequencer state into the coarser phase that a follower of the update sees, and names
 * each phase for the terminal line and the JSON lines.
 */
#include "update/progresssink.h"

UpdatePhase UpdatePhaseOf(tag_eStateUpd state)
{
    switch (state) {
    case ST_UPD_START:
    case ST_UPD_GETDATA:
    case ST_UPD_OPENCOMM:
    // The four states before the transfer all report Opening, so a follower sees one phase where
    // the ticks pass through four states.
    case ST_UPD_CHKLEGLOCK: return UpdatePhase::Opening;
    case ST_UPD_TXFER: return UpdatePhase::Transfer;
    case ST_UPD_FLASH: return UpdatePhase::Flashing;
    case ST_UPD_REBOOT: return UpdatePhase::Reboot;
    case ST_UPD_UPAGAIN: return UpdatePhase::Ready;
    case ST_UPD_CLOSECOMM: return UpdatePhase::Closing;
    case ST_UPD_READSTATUS: return UpdatePhase::Report;
    default: return UpdatePhase::None; // the end of an update, and the names no tick enters
    }
}

const char *UpdatePhaseName(UpdatePhase phase)
{
    switch (phase) {
    case UpdatePhase::Opening: return "opening";
    case UpdatePhase::Transfer: return "transfer";
    case UpdatePhase::Flashing: return "flashing";
    case UpdatePhase::Reboot: return "reboot";
    case UpdatePhase::Ready: return "ready";
    case UpdatePhase::Closing: return "closing";
    case UpdatePhase::Report: return "report";
    case UpdatePhase::None: break;
    }
    // None, and any value outside the listed phases, reaches here and gets the empty name.
    return "";
}
