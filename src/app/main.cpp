#include "app/application.h"
#include "app/consoleapp.h"
#include "app/displayprobe.h"

#include <wx/debug.h>
#include <wx/log.h>

// The program registers its application class here, beside its entry point;
// test programs register the same class in their own main.
wxIMPLEMENT_APP_NO_MAIN(CTindraApp);

int main(int argc, char **argv)
{
    // Toolkit assertions are ignored in the shipped program, and debug and
    // trace messages are dropped.
    wxTheAssertHandler = nullptr;
    wxLog::SetLogLevel(wxLOG_Info);
    // GTK cannot start without a display: decided here, before it is asked,
    // so the window-free application object reads the command line instead.
    // The commands that never show a window run there too, display or not.
    if (CCmdLineValues::AsksForWindowFreeCommand(argc, argv) || !CanOpenDisplay())
        wxApp::SetInstance(new CTindraConsoleApp);
    return wxEntry(argc, argv);
}
