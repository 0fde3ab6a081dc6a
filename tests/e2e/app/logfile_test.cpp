// A log that cannot be written, as the real program meets it: the run goes
// on, shows no box and ends as it would without a log.
#include "buildtree.h"
#include "base/logger.h"
#include "process.h"
#include "scratch.h"
#include "xwindow.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr const char *kWindowTitle = "Firmware Update";
// The toolkit's own box for an error, titled after the program.
constexpr const char *kErrorBoxTitle = "Tindra Error";

// A scratch folder whose log file is the always-full device.
class FullLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            TINDRA_SKIP_OR_FAIL_IN_CI("making a device needs root");
        env = dir.IsolatedEnv();
        const wxString name = CWylLogger::LogFileNameFor(CWylLogger::UserFullName());
        ASSERT_TRUE(MakeFullDevice(dir / std::string(name.utf8_str())));
    }

    ScratchDir dir;
    Env env;
};

} // namespace

TEST_F(FullLogTest, SilentRunEndsWithItsExitCodeAndNoBox)
{
    Process tindra({TindraProgram(), "-r", "USB0::0x3E71::0x0123::1::INSTR", "-f", dir / "missing.qvu", "-l", "1"}, env);
    const auto status = tindra.Wait(testsupport::kHangLimit);
    ASSERT_TRUE(status.has_value()) << (WaitForWindow(tindra.Pid(), kErrorBoxTitle, 0ms)
            ? "the silent run waits for an error box"
            : "the silent run did not end");
    EXPECT_EQ(*status, 253);
}

TEST_F(FullLogTest, WindowedRunShowsNoBoxAndEndsWith17)
{
    Process tindra({TindraProgram(), "-l", "1"}, env);
    ASSERT_TRUE(WaitForWindow(tindra.Pid(), kWindowTitle, testsupport::kHangLimit)) << tindra.Stderr();
    // Long enough for the first automatic scan, 1.5 s after start-up.
    EXPECT_FALSE(WaitForWindow(tindra.Pid(), kErrorBoxTitle, 3s));
    const auto status = CloseWindowAndWait(tindra, kWindowTitle);
    ASSERT_TRUE(status.has_value()) << "the window closed but the program went on";
    EXPECT_EQ(*status, 17);
}
