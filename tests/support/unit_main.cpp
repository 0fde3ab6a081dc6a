/*
 * Starts gtest and the toolkit, with toolkit assertions failing the running test, then runs every
 * test.
 */
#include "wx_test_asserts.h"

#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk())
        return 1;
    RouteWxDiagnosticsToTest();
    return RUN_ALL_TESTS();
}
