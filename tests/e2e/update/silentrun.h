// Silent runs of the real binary against a simulated lab, for the update
// tests: the two displays a test runs with, the fixture the update and
// progress tests build on, what a run that went through shows, and a set of
// runs started at once, one process each, as a test rack would start them.
#pragma once

#include "simlab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace e2e {

using namespace std::chrono_literals;

// With the suite's display (the frame is built, never shown), or on a machine
// without one (no window at all).
enum class Display { Inherited, None };

inline std::string DisplayName(const ::testing::TestParamInfo<Display> &info)
{
    return info.param == Display::Inherited ? "WithDisplay" : "WithoutDisplay";
}

struct SilentRun {
    std::string name;
    std::vector<std::string> args; // after the program name
    std::string home;
    testsupport::RunResult result;
};

// Runs every row at once, one process each, and waits for all of them.
inline void RunAll(std::vector<SilentRun> &runs, const SimLab &lab, Display display)
{
    std::vector<std::future<testsupport::RunResult>> pending;
    for (auto &run : runs) {
        std::vector<std::string> argv = {testsupport::TindraProgram()};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        testsupport::Env env = lab.ToolEnv(run.home);
        if (display == Display::None)
            env = testsupport::WithoutDisplay(env);
        pending.push_back(std::async(std::launch::async, [argv, env] {
            return testsupport::RunToEnd(argv, env, 120s);
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].result = pending[i].get();
}

// One lab per test, and each run's own home; every test runs with both displays.
class DisplayVariantTest : public ::testing::TestWithParam<Display> {
protected:
    void SetUp() override
    {
        if (GetParam() == Display::Inherited && !testsupport::HasDisplay())
            TINDRA_SKIP_OR_FAIL_IN_CI("no display to run with (the suite runs under Xvfb)");
    }
    std::string Home(const std::string &name)
    {
        const std::string home = dir / name;
        std::filesystem::create_directories(home);
        return home;
    }
    testsupport::ScratchDir dir;
    SimLab lab{dir};
};

// A run whose update went through: exit 0, the device's report of version
// 1.1.0 in `exchangeFile`, and `firmware` received whole, once.
inline void ExpectUpdatedTo110(const SilentRun &run, const SimLab &lab, const std::string &exchangeFile,
    const std::string &firmware)
{
    ASSERT_TRUE(run.result.status) << run.name << " did not end";
    EXPECT_EQ(*run.result.status, 0) << run.name << ": " << run.result.err;
    EXPECT_EQ(testsupport::ReadFile(exchangeFile), "Firmware update to version 1.1.0\nSuccess\n") << run.name;
    const auto received = lab.EventsOf(run.name, "firmware_received");
    ASSERT_EQ(received.size(), 1u) << run.name;
    EXPECT_EQ(received[0]["sha256"], testsupport::Sha256OfFile(firmware)) << run.name;
}

class SilentUpdateTest : public DisplayVariantTest {
protected:
    // A LAN device's address: each variant has its own range.
    std::string Lan(int host) const
    {
        return (GetParam() == Display::Inherited ? "127.0.70." : "127.0.85.") + std::to_string(host);
    }
    void RunAll(std::vector<SilentRun> &runs) { e2e::RunAll(runs, lab, GetParam()); }
};

} // namespace e2e
