// The real program's command line and exit status, as a script sees them.
#include "buildtree.h"
#include "process.h"
#include "scratch.h"
#include "xwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {
constexpr const char *kWindowTitle = "Firmware Update";

// Runs the program once per command line, a few at a time: independent runs
// side by side, yet few enough that each still ends well within the hang
// bound on a busy machine (a sanitizer build starts slowly).
std::vector<RunResult> RunSideBySide(const std::vector<std::pair<std::vector<std::string>, Env>> &runs)
{
    constexpr size_t kAtOnce = 4;
    std::vector<RunResult> results;
    for (size_t first = 0; first < runs.size(); first += kAtOnce) {
        std::vector<std::future<RunResult>> pending;
        for (size_t i = first; i < std::min(runs.size(), first + kAtOnce); ++i)
            pending.push_back(std::async(std::launch::async,
                [&run = runs[i]] { return RunToEnd(run.first, run.second, testsupport::kHangLimit); }));
        for (auto &result : pending)
            results.push_back(result.get());
    }
    return results;
}
} // namespace

// With a display and without one: the same table, the same usage, the same status.
TEST(ProgramCommandLine, BadCommandLinesPrintUsageAndEndWith255)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-l", "abc"}, {"--bogus"}, {"--list", "--bogus"}, {"-l"}, {"-r"}, {"positional"}, {"-r", "x", "-f"},
        {"--target-version"}, {"--history", "--device"}};
    ScratchDir dir;
    std::vector<std::string> shown;
    std::vector<std::pair<std::vector<std::string>, Env>> runs;
    for (const auto &env : {dir.IsolatedEnv(), WithoutDisplay(dir.IsolatedEnv())})
    for (const auto &args : cases) {
        std::vector<std::string> argv = {TindraProgram()};
        argv.insert(argv.end(), args.begin(), args.end());
        shown.push_back(args[0] + (env.count("DISPLAY") ? " (no display)" : ""));
        runs.emplace_back(argv, env);
    }
    // The runs are independent: they run side by side.
    const auto results = RunSideBySide(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto &result = results[i];
        ASSERT_TRUE(result.status.has_value()) << shown[i] << ": still running, a window was probably opened";
        EXPECT_EQ(*result.status, 255) << shown[i];
        const std::string text = result.out + result.err;
        EXPECT_NE(text.find("Usage: tindra"), std::string::npos) << shown[i] << ": " << text;
        EXPECT_NE(text.find("Path to Firmware-File (*.qvu | *.xla )"), std::string::npos) << shown[i];
    }
}

// --help and --version answer on standard output and end with 0, with a
// display or without one, and no window is ever built for them.
TEST(ProgramCommandLine, HelpAndVersionAnswerOnStandardOutput)
{
    ScratchDir dir;
    const std::vector<std::vector<std::string>> cases = {{"-h"}, {"--help"}, {"--version"}, {"-l", "1", "--help"}};
    std::vector<std::pair<std::vector<std::string>, Env>> runs;
    for (const auto &env : {dir.IsolatedEnv(), WithoutDisplay(dir.IsolatedEnv())})
    for (const auto &args : cases) {
        std::vector<std::string> argv = {TindraProgram()};
        argv.insert(argv.end(), args.begin(), args.end());
        runs.emplace_back(argv, env);
    }
    const auto results = RunSideBySide(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string shown = runs[i].first.back() + (runs[i].second.count("DISPLAY") ? " (no display)" : "");
        ASSERT_TRUE(results[i].status.has_value()) << shown << ": still running";
        EXPECT_EQ(*results[i].status, 0) << shown << ": " << results[i].err;
        EXPECT_EQ(results[i].err, "") << shown;
        if (runs[i].first.back() == "--version") {
            EXPECT_EQ(results[i].out, "tindra " TINDRA_VERSION "\n");
        } else {
            EXPECT_EQ(results[i].out.rfind("Usage: tindra", 0), 0u) << shown << ": " << results[i].out;
            for (const char *option : {"Path to Firmware-File (*.qvu | *.xla )", "--target-version", "--list",
                     "--history", "--force", "--version"})
                EXPECT_NE(results[i].out.find(option), std::string::npos) << shown << ": " << option;
        }
    }
}

TEST(ProgramCommandLine, WindowedRunEndsWith17WhenClosed)
{
    ScratchDir dir;
    Process tindra({TindraProgram(), "-l", "0"}, dir.IsolatedEnv());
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
        std::vector<std::string> argv = {TindraProgram()};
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
    std::vector<int> index;
    std::vector<std::pair<std::vector<std::string>, Env>> runs;
    for (const auto &env : {dir.IsolatedEnv(), WithoutDisplay(dir.IsolatedEnv())})
    for (size_t i = 0; i < std::size(cases); ++i) {
        index.push_back(static_cast<int>(i));
        runs.push_back({{TindraProgram(), "-r", "USB0::0x3E71::0x0123::1::INSTR", "-f", cases[i].firmware, "-x",
                            dir / "report.txt"},
            env});
    }
    // The runs are independent: they run side by side.
    const auto results = RunSideBySide(runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto &c = cases[index[i]];
        ASSERT_TRUE(results[i].status.has_value()) << c.firmware << ": the silent run did not end";
        EXPECT_EQ(*results[i].status, c.status) << c.firmware;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
}
