#include "app/application.h"
#include "privatedisplay.h"
#include "wx_test_asserts.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

wxIMPLEMENT_APP_NO_MAIN(CTindraApp);

namespace {

// A window test that crashes says where before it ends: the frames go to
// stderr (resolve them with addr2line -e <program> <offset>), then the signal
// ends the program as it would have.
void PrintBacktraceAndDie(int signal)
{
    static const char header[] = "\n*** crashed; the stack, innermost first:\n";
    (void)!::write(STDERR_FILENO, header, sizeof header - 1);
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, PrintBacktraceAndDie);
    // Listing the tests needs no display, so ctest can discover them (and run
    // the quick labels) on a machine without one.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (!testsupport::UsePrivateDisplay())
        return 1;
    // gtest has taken its own options; the toolkit sees only the program name.
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        const char *display = getenv("DISPLAY");
        fprintf(stderr, "cannot start the toolkit on display %s\n", display ? display : "(none)");
        return 1;
    }
    RouteWxDiagnosticsToTest();
    wxImage::AddHandler(new wxPNGHandler);
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
