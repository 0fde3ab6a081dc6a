// The update sequencer, one state per tick of m_tmrUpdate.
#include "app/appcore.h"

// Runs the work of the current state (filled by the update sequencer work).
void CAppCore::UpdateSequencerTick()
{
}
