// The real program's command line and exit status, as a script sees them.
#include "process.h"
#include "scratch.h"
#include "xwindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iterator>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
constexpr const char *kWindowTitle = "Firmware Update";
}

// With a display and without one: the same table, the same usage, the same
// status. The runs are independent: they run side by side.
TEST(ProgramCommandLine, BadCommandLinesPrintUsageAndEndWith255)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-l", "abc"}, {"--bogus"}, {"-h"}, {"--help"}, {"-l"}, {"-r"}, {"positional"}, {"-r", "x", "-f"}};
    ScratchDir dir;
    struct Run {
        std::string shown;
        std::future<RunResult> result;
    };
    std::vector<Run> runs;
    for (const auto &env : {dir.IsolatedEnv(), WithoutDisplay(dir.IsolatedEnv())})
    for (const auto &args : cases) {
        std::vector<std::string> argv = {TINDRA_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        runs.push_back({args[0] + (env.count("DISPLAY") ? " (no display)" : ""),
            std::async(std::launch::async, [argv, env] { return RunToEnd(argv, env, testsupport::kHangLimit); })});
    }
    for (auto &run : runs) {
        const auto result = run.result.get();
        const std::string &shown = run.shown;
        ASSERT_TRUE(result.status.has_value()) << shown << ": still running, a window was probably opened";
        EXPECT_EQ(*result.status, 255) << shown;
        const std::string text = result.out + result.err;
        EXPECT_NE(text.find("Usage: tindra"), std::string::npos) << shown << ": " << text;
        EXPECT_NE(text.find("Path to Firmware-File (*.qvu | *.xla )"), std::string::npos) << shown;
    }
}

TEST(ProgramCommandLine, WindowedRunEndsWith17WhenClosed)
{
    ScratchDir dir;
    Process tindra({TINDRA_BIN, "-l", "0"}, dir.IsolatedEnv());
    ASSERT_TRUE(WaitForWindow(tindra.Pid(), kWindowTitle, testsupport::kHangLimit)) << tindra.Stderr();
    const auto status = CloseWindowAndWait(tindra, kWindowTitle);
    ASSERT_TRUE(status.has_value()) << "the window closed but the program went on";
    EXPECT_EQ(*status, 17);
    // With logging off the run leaves no log file behind.
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
}

TEST(ProgramCommandLine, WindowedRunWithoutADisplaySaysWhyAndEndsWith248)
{
    ScratchDir dir;
    const std::vector<std::vector<std::string>> cases = {{}, {"-l", "1"}, {"-r", "USB0::1::INSTR", "-x", "x.txt"}};
    for (const auto &args : cases) {
        std::vector<std::string> argv = {TINDRA_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = RunToEnd(argv, WithoutDisplay(dir.IsolatedEnv()), testsupport::kHangLimit);
        ASSERT_TRUE(result.status.has_value()) << args.size() << " options: still running";
        EXPECT_EQ(*result.status, 248) << args.size() << " options";
        EXPECT_NE(result.err.find("tindra: no display can be opened"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("tindra -r <resource> -f <firmware file>"), std::string::npos) << result.err;
    }
}

TEST(ProgramCommandLine, SilentRunEndsWithoutAWindow)
{
    ScratchDir dir;
    WriteFile(dir / "fw.qvu", "PK\x03\x04");
    const struct {
        std::string firmware;
        int status;
    } cases[] = {
        {dir / "missing.qvu", 253}, // the -f file does not exist: -3, no device traffic
        {dir / "fw.qvu", 254},      // no such device: its channel does not open
    };
    // The runs are independent: they run side by side.
    std::vector<std::pair<int, std::future<RunResult>>> runs;
    for (const auto &env : {dir.IsolatedEnv(), WithoutDisplay(dir.IsolatedEnv())})
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<std::string> argv = {TINDRA_BIN, "-r", "USB0::0x3E71::0x0123::1::INSTR", "-f",
            cases[i].firmware, "-x", dir / "report.txt"};
        runs.emplace_back(static_cast<int>(i),
            std::async(std::launch::async, [argv, env] { return RunToEnd(argv, env, testsupport::kHangLimit); }));
    }
    for (auto &[index, pending] : runs) {
        const auto &c = cases[index];
        const auto result = pending.get();
        ASSERT_TRUE(result.status.has_value()) << c.firmware << ": the silent run did not end";
        EXPECT_EQ(*result.status, c.status) << c.firmware;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
}
