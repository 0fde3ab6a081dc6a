#include "app/application.h"
#include "privatedisplay.h"
#include "wx_test_asserts.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

wxIMPLEMENT_APP_NO_MAIN(CTindraApp);

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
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
