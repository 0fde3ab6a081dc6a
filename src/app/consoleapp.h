// The application object of a run where no display can be opened. It reads
// the same command line as CTindraApp; a silent run then updates its device
// with CSilentRun on the toolkit's console event loop (its timers and sockets
// need no display), and a windowed run ends at once with RET_NO_DISPLAY and
// a message that says why.
#pragma once

#include "app/application.h"

#include <memory>

class CSilentProgress;
class CSilentRun;

class CTindraConsoleApp : public wxAppConsole, public CCmdLineValues {
public:
    CTindraConsoleApp();
    ~CTindraConsoleApp() override;

    void OnInitCmdLine(wxCmdLineParser &parser) override;
    bool OnCmdLineParsed(wxCmdLineParser &parser) override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

private:
    // Declared first: the run may still set a status text while it goes.
    std::unique_ptr<CSilentProgress> m_pProgress;
    std::unique_ptr<CSilentRun> m_pSilentRun;
};
