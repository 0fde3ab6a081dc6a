// Which driver libraries the program finds, under which names, and what it
// calls in them at start-up and shut-down: a probe program loads them as
// the program does, with a search path of the test's choosing.
#include "buildtree.h"
#include "process.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string kFakes = InBuildTree(FAKE_LIB_ROOT);

} // namespace

TEST(DriverLoading, SearchPathDecidesWhichLibrariesLoad)
{
    if (std::filesystem::exists("/usr/lib/libQvVisa.so"))
        GTEST_SKIP() << "a VISA library is installed under /usr/lib: it would always be found";
    // The build always makes both stand-ins: a missing one is a fault, not another expectation.
    ASSERT_TRUE(std::filesystem::exists(LibraryPath("libQvTsaLib.so")));
    ASSERT_TRUE(std::filesystem::exists(LibraryPath("libQvVisa.so")));
    const struct {
        std::string what, path, line, trace;
        std::string missing; // named on standard error
    } cases[] = {
        {"the lab's stand-ins", InBuildTree("lib"), "legacy_loaded=1 legacy_open=1 visa=1 rm_open=1\n", "", ""},
        {"only a generic libvisa.so", kFakes + "/visa_full:" + kFakes + "/xla_full",
            "legacy_loaded=1 legacy_open=1 visa=1 rm_open=1\n",
            // One session for two opens; the driver closed at shut-down.
            "XlaOpenDriver \nviOpenDefaultRM \nviClose 1\nXlaCloseDriver \n", ""},
        {"only our own VISA library, the last resort", kFakes + "/tindravisa",
            "legacy_loaded=0 legacy_open=0 visa=1 rm_open=1\n", "viOpenDefaultRM \nviClose 1\n", ""},
        {"no library at all", kFakes + "/empty", "legacy_loaded=0 legacy_open=0 visa=0 rm_open=0\n", "", ""},
        {"a VISA library without viWrite", kFakes + "/visa_nowrite",
            "legacy_loaded=0 legacy_open=0 visa=0 rm_open=0\n", "", "viWrite"},
        {"a legacy driver without XlaOpenDriver", kFakes + "/xla_noopen",
            "legacy_loaded=1 legacy_open=0 visa=0 rm_open=0\n", "XlaCloseDriver \n", "XlaOpenDriver"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        std::filesystem::create_directories(kFakes + "/empty");
        Env env = dir.IsolatedEnv();
        env["LD_LIBRARY_PATH"] = c.path;
        env["FAKE_DRIVER_TRACE"] = dir / "trace";
        env["QVSIM_BUS"] = dir / "bus";
        const RunResult run = RunToEnd({ProgramPath("io_libprobe")}, env, 20s);
        ASSERT_TRUE(run.status.has_value()) << c.what;
        EXPECT_EQ(*run.status, 0) << c.what << run.err;
        EXPECT_EQ(run.out, c.line) << c.what;
        EXPECT_EQ(ReadFile(dir / "trace"), c.trace) << c.what;
        if (c.missing.empty())
            EXPECT_EQ(run.err, "") << c.what << ": nothing is reported";
        else
            EXPECT_NE(run.err.find("'" + c.missing + "'"), std::string::npos) << c.what << run.err;
    }
}
