#include "app/application.h"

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
    return wxEntry(argc, argv);
}
