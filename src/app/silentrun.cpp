#include "app/silentrun.h"

#include "base/ids.h"
#include "update/sequencer.h"

#include <wx/app.h>

CSilentRun::CSilentRun(bool logging, wxString resource, wxString firmware, wxString exchange, bool hasTargetVersion,
    const wxString &targetVersion, bool force)
    : CAppCore(this, logging, true, resource, firmware, exchange)
{
    SetTargetVersion(hasTargetVersion, targetVersion, force);
    Bind(wxEVT_TIMER, &CSilentRun::OnTimer, this, ID_TIMER_UPDATE);

    // The frame's order: the command-line check, the driver libraries, then
    // the update. A missing -f file has asked for the end already, so the
    // loop never runs and no update step with it. The frame's scan timer is
    // left out: a silent run never scans.
    StartSilentRun();
    Libraries().CheckXlaControl();
    Libraries().CheckVisa();
    Sequencer().StartUpdate();
}

CSilentRun::~CSilentRun()
{
    UpdateTimer().Stop();
    ReleaseOwnedResources();
}

void CSilentRun::OnTimer(wxTimerEvent &event)
{
    if (event.GetId() == ID_TIMER_UPDATE)
        Sequencer().UpdateSequencerTick();
}

void CSilentRun::RequestClose()
{
    m_bCloseRequested = true;
    UpdateTimer().Stop();
    if (wxAppConsole *app = wxAppConsole::GetInstance())
        app->ExitMainLoop();
}
