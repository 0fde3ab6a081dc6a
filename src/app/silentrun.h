// A silent update on a machine without a display. GTK cannot start there, so
// no frame can be built: the controller's window-free core runs the update
// instead, its timer driven by the console event loop of the window-free
// application object (app/consoleapp.h). It takes the frame's construction
// steps a silent run needs and ends the loop where the frame would close.
#pragma once

#include "app/appcore.h"

#include <wx/event.h>
#include <wx/timer.h>

class CSilentRun : public wxEvtHandler, public CAppCore {
public:
    CSilentRun(bool logging, wxString resource, wxString firmware, wxString exchange, bool hasTargetVersion = false,
        const wxString &targetVersion = wxString(), bool force = false);
    ~CSilentRun() override;

    void OnTimer(wxTimerEvent &event);
    // The frame's Close: the update timer stops and the event loop, when it
    // runs, ends after the current event.
    void RequestClose() override;
    // True once the run has asked for its end (also before the loop started).
    bool IsCloseRequested() const { return m_bCloseRequested; }

private:
    bool m_bCloseRequested = false;
};
