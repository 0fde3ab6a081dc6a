// What a silent run of the real binary writes when its standard error is a
// pipe: nothing. The test runs with the suite's display and without one.
#include "progressrun.h"

#include <gtest/gtest.h>

#include <future>

using namespace testsupport;
using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

// Standard error a pipe or a file, as under cron: nothing is written, as
// always; --quiet changes nothing there.
TEST_P(SilentProgressTest, OnAPipeNothingIsWritten)
{
    // The device needs only to answer: the test is about what is written.
    const json devices = {QuickDevice("piped", Lan(1), "XLD-33")};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*", "1.1.0");
    const std::string resource = "TCPIP0::" + Lan(1) + "::inst0::INSTR";

    auto piped = std::async(std::launch::async, [&] {
        return RunToEnd({TindraProgram(), "-r", resource, "-f", firmware, "-x", dir / "piped.txt"}, ToolEnv("piped"), 120s);
    });
    const RunResult missing = RunToEnd({TindraProgram(), "--quiet", "-r", resource, "-f", dir / "missing.qvu"},
        ToolEnv("missing"), 60s);
    EXPECT_EQ(missing.status, 253);
    EXPECT_EQ(missing.out + missing.err, "");

    const RunResult run = piped.get();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "piped.txt"), "Firmware update to version 1.1.0\nSuccess\n");
    EXPECT_EQ(lab.EventsOf("piped", "firmware_received").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, SilentProgressTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
