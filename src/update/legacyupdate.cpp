// The legacy sensor branches of the sequencer: the driver's own update engine
// does the work. Until that engine is driven here, a legacy update ends at
// once as a failed update session, never waiting for an engine that is not
// asked.
#include "app/appcore.h"

void CAppCore::LockLegacyDeviceList()
{
}

void CAppCore::CommitLegacyDeviceList()
{
}

void CAppCore::OpenLegacyUpdate()
{
    m_eStateUpd = ST_UPD_CLOSECOMM;
}

void CAppCore::PollLegacyUpdate()
{
    m_eStateUpd = ST_UPD_CLOSECOMM;
}

void CAppCore::CloseLegacyUpdate()
{
}
