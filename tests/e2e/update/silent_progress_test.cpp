// What a silent run of the real binary shows on a terminal (a pseudo-terminal
// here) while it updates a simulated device: one line rewritten in place that
// ends with the outcome. The test runs with the suite's display and without one.
#include "progressrun.h"

#include <gtest/gtest.h>

#include <future>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Everything the program wrote to its terminal, and how it ended.
struct TerminalRun {
    std::optional<int> status;
    std::string screen;
};

// Runs the program on a pseudo-terminal 100 columns wide that is its stdin,
// stdout and stderr, as in a terminal window.
TerminalRun RunOnTerminal(const std::vector<std::string> &argv, const Env &env, std::chrono::seconds timeout)
{
    std::vector<std::string> envStrings = MergedEnvironment(env), args = argv;
    std::vector<char *> cArgs, cEnv;
    for (auto &a : args)
        cArgs.push_back(a.data());
    cArgs.push_back(nullptr);
    for (auto &e : envStrings)
        cEnv.push_back(e.data());
    cEnv.push_back(nullptr);

    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::execve(cArgs[0], cArgs.data(), cEnv.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 200) <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO: the program and its terminal are gone
        run.screen.append(buffer, static_cast<size_t>(n));
    }
    // The terminal closes as the program exits: wait for its status, within the bound.
    int raw = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
    } else if (ended == pid && WIFEXITED(raw)) {
        run.status = WEXITSTATUS(raw);
    }
    ::close(master);
    return run;
}

} // namespace

TEST_P(SilentProgressTest, OnATerminalTheLineIsRewrittenAndEndsWithTheOutcome)
{
    const json devices = {Device("good", Usb(720001), "XLD-33"),
        Device("locked", Usb(720002), "XLB-40", {{"legacy_locked", true}}),
        Device("quiet", Usb(720003), "XLB-40", {{"legacy_locked", true}})};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    // At the lab's default pace of 300 kB/s the transfer takes several seconds.
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLD-*,XLB-*", "1.1.0", 2000000);

    auto good = std::async(std::launch::async, [&] {
        return RunOnTerminal({TindraProgram(), "-r", Usb(720001), "-f", firmware, "-x", dir / "good.txt"},
            ToolEnv("good"), 120s);
    });
    auto locked = std::async(std::launch::async, [&] {
        return RunOnTerminal({TindraProgram(), "-r", Usb(720002), "-f", firmware}, ToolEnv("locked"), 120s);
    });
    auto quiet = std::async(std::launch::async, [&] {
        return RunOnTerminal({TindraProgram(), "--quiet", "-r", Usb(720003), "-f", firmware}, ToolEnv("quiet"), 120s);
    });
    // Runs that end before the transfer: the last line names the cause the tool knows.
    const std::string legacyFile = MakeLegacyFirmware(dir / "XLAZ17_1.1.0.xla", "XLA-Z17", "1.1.0");
    std::filesystem::create_directories(dir / "folder.qvu");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string outcome;
    } early[] = {
        {{"-r", Usb(720001), "-f", legacyFile}, 251,
            "Update failed: exit status 251, the selected device needs an *.QVU file."},
        {{"-r", Usb(720001), "-f", dir / "folder.qvu"}, 253,
            "Update failed: exit status 253, " + dir / "folder.qvu" + " is a folder, not a firmware file."},
    };
    std::vector<std::future<TerminalRun>> earlyRuns;
    for (const auto &e : early) {
        std::vector<std::string> argv = {TindraProgram()};
        argv.insert(argv.end(), e.args.begin(), e.args.end());
        earlyRuns.push_back(std::async(std::launch::async,
            [this, argv, home = "early" + std::to_string(earlyRuns.size())] {
                return RunOnTerminal(argv, ToolEnv(home), 120s);
            }));
    }

    const TerminalRun run = good.get();
    ASSERT_EQ(run.status, 0) << run.screen;
    // One line rewritten in place (the terminal turns the last line feed into CR LF).
    const std::string outcome = "Update succeeded: exit status 0, the device's report contains \"Success\".\r\n";
    ASSERT_GE(run.screen.size(), outcome.size());
    EXPECT_EQ(run.screen.substr(run.screen.size() - outcome.size()), outcome) << run.screen;
    EXPECT_EQ(run.screen.find('\n'), run.screen.size() - 1) << "one line until the outcome";
    std::vector<std::string> shown, phases;
    std::istringstream redraws(run.screen);
    for (std::string text; std::getline(redraws, text, '\r');) {
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.empty() || text.find("Update ") == 0 || text == "\n")
            continue;
        EXPECT_LT(text.size(), 100u) << "narrower than the terminal: " << text;
        shown.push_back(text);
        phases.push_back(text.substr(6, text.find(' ', 6) - 6));
    }
    EXPECT_EQ(PhaseSequence(phases), kWholeUpdate) << run.screen;
    std::set<std::string> transferTexts;
    for (const auto &text : shown)
        if (text.find("transfer") != std::string::npos && text.find(", ") != std::string::npos)
            transferTexts.insert(text);
    EXPECT_GE(transferTexts.size(), 3u) << "bytes sent and rate move during the transfer\n" << run.screen;
    EXPECT_NE(run.screen.find("  5%  transfer  1.9 MiB of 1.9 MiB sent, "), std::string::npos) << run.screen;
    // The time left of the flash deadline (130 s for this family) and of the ready time (10 s).
    EXPECT_TRUE(std::regex_search(run.screen, std::regex("reboot    waiting for the device to come back, [0-2]:[0-5][0-9] left")))
        << run.screen;
    EXPECT_TRUE(std::regex_search(run.screen, std::regex("ready     the device gets ready, 0:[01][0-9] left")));
    EXPECT_EQ(ReadFile(dir / "good.txt"), "Firmware update to version 1.1.0\nSuccess\n");
    const auto received = lab.EventsOf("good", "firmware_received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["sha256"], Sha256OfFile(firmware));

    const TerminalRun failed = locked.get();
    EXPECT_EQ(failed.status, 250);
    const std::string lockedOutcome = "\rUpdate failed: exit status 250, " + Usb(720002) +
                                      " is locked in its legacy mode.\r\n";
    ASSERT_GE(failed.screen.size(), lockedOutcome.size());
    EXPECT_EQ(failed.screen.substr(failed.screen.size() - lockedOutcome.size()), lockedOutcome) << failed.screen;
    EXPECT_NE(failed.screen.find("\r  0%  opening   " + Usb(720002)), std::string::npos) << failed.screen;
    EXPECT_TRUE(lab.EventsOf("locked", "firmware_received").empty());

    const TerminalRun silent = quiet.get();
    EXPECT_EQ(silent.status, 250);
    EXPECT_EQ(silent.screen, "") << "--quiet: nothing on the terminal";
    EXPECT_TRUE(lab.EventsOf("quiet", "firmware_received").empty()) << "a locked device gets no image";

    for (size_t i = 0; i < earlyRuns.size(); ++i) {
        const TerminalRun ended = earlyRuns[i].get();
        EXPECT_EQ(ended.status, early[i].status) << ended.screen;
        const std::string last = early[i].outcome + "\r\n";
        ASSERT_GE(ended.screen.size(), last.size()) << ended.screen;
        EXPECT_EQ(ended.screen.substr(ended.screen.size() - last.size()), last) << ended.screen;
    }
}

INSTANTIATE_TEST_SUITE_P(, SilentProgressTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
