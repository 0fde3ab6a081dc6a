// What a silent run of the real binary shows while it updates a simulated
// device: the line on a terminal (a pseudo-terminal here), nothing at all on
// a pipe, and JSON lines on standard output with --json. Each test runs with
// the suite's display and without one. LAN devices live in 127.0.72.0/24.
#include "simlab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <poll.h>
#include <pty.h>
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

// The phases of the JSON lines or of the terminal line, each once, in the
// order they came.
std::vector<std::string> PhaseSequence(const std::vector<std::string> &phases)
{
    std::vector<std::string> sequence;
    for (const auto &phase : phases)
        if (sequence.empty() || sequence.back() != phase)
            sequence.push_back(phase);
    return sequence;
}

using Phases = std::vector<std::string>;
const Phases kWholeUpdate = {"opening", "transfer", "flashing", "reboot", "ready", "closing", "report"};

enum class Display { Inherited, None };

std::string DisplayName(const ::testing::TestParamInfo<Display> &info)
{
    return info.param == Display::Inherited ? "WithDisplay" : "WithoutDisplay";
}

class SilentProgressTest : public ::testing::TestWithParam<Display> {
protected:
    void SetUp() override
    {
        if (GetParam() == Display::Inherited && !HasDisplay())
            TINDRA_SKIP_OR_FAIL_IN_CI("no display to run with (the suite runs under Xvfb)");
    }
    std::string Lan(int host) const
    {
        return "127.0.72." + std::to_string(host + (GetParam() == Display::Inherited ? 0 : 100));
    }
    Env ToolEnv(const std::string &name)
    {
        const std::string home = dir / name;
        std::filesystem::create_directories(home);
        Env env = lab.ToolEnv(home);
        return GetParam() == Display::None ? WithoutDisplay(env) : env;
    }
    ScratchDir dir;
    SimLab lab{dir};
};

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
    const std::string lockedOutcome = "\rUpdate failed: exit status 250, the device is locked in its legacy mode, or "
                                      "answered that check with an unexpected error.\r\n";
    ASSERT_GE(failed.screen.size(), lockedOutcome.size());
    EXPECT_EQ(failed.screen.substr(failed.screen.size() - lockedOutcome.size()), lockedOutcome) << failed.screen;
    EXPECT_NE(failed.screen.find("\r  0%  opening   " + Usb(720002)), std::string::npos) << failed.screen;
    EXPECT_TRUE(lab.EventsOf("locked", "firmware_received").empty());

    const TerminalRun silent = quiet.get();
    EXPECT_EQ(silent.status, 250);
    EXPECT_EQ(silent.screen, "") << "--quiet: nothing on the terminal";
    EXPECT_TRUE(lab.EventsOf("quiet", "firmware_received").empty()) << "a locked device gets no image";
}

// Standard error a pipe or a file, as under cron: nothing is written, as
// always; --quiet changes nothing there.
TEST_P(SilentProgressTest, OnAPipeNothingIsWritten)
{
    const json devices = {Device("piped", Lan(1), "XLD-33")};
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

TEST_P(SilentProgressTest, JsonLinesParseComeInPhaseOrderAndEndWithTheExitStatus)
{
    const json devices = {Device("good", Lan(10), "XLC2-18"),
        Device("locked", Usb(720011), "XLB-40", {{"legacy_locked", true}}),
        Device("txerror", Usb(720012), "XLD-33", {{"error_after_transfer", true}}),
        Device("gonereader", Usb(720014), "XLD-33")};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLC2-*,XLD-*,XLB-*", "1.1.0", 1000000);
    const std::string goodResource = "TCPIP0::" + Lan(10) + "::inst0::INSTR";

    struct Row {
        std::string name, resource, firmware;
        int status;
        Phases phases;
        bool imageReceived;
        RunResult result;
    };
    std::vector<Row> rows = {
        {"good", goodResource, firmware, 0, kWholeUpdate, true, {}},
        {"locked", Usb(720011), firmware, 250, {"opening", "closing", "report"}, false, {}},
        {"txerror", Usb(720012), firmware, 251, {"opening", "transfer"}, true, {}},
        {"missing", Usb(720013), dir / "missing.qvu", 253, {}, false, {}},
    };
    std::vector<std::future<RunResult>> pending;
    for (const auto &row : rows)
        pending.push_back(std::async(std::launch::async, [&, row] {
            return RunToEnd({TindraProgram(), "--json", "-r", row.resource, "-f", row.firmware, "-x",
                                dir / (row.name + ".txt")},
                ToolEnv(row.name), 120s);
        }));
    // A reader that goes away after the first line (the end of a pipe
    // closed): the JSON lines stop, the update goes on to its end.
    auto goneReader = std::async(std::launch::async, [&] {
        return RunToEnd({"/bin/bash", "-c", "\"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}", TindraProgram(),
                            "--json", "-r", Usb(720014), "-f", firmware},
            ToolEnv("gonereader"), 120s);
    });
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].result = pending[i].get();
    const RunResult gone = goneReader.get();
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(lab.EventsOf("gonereader", "version_installed").size(), 1u) << "the update was not cut short";

    for (const auto &row : rows) {
        ASSERT_TRUE(row.result.status) << row.name << " did not end";
        EXPECT_EQ(*row.result.status, row.status) << row.name << ": " << row.result.err;
        EXPECT_EQ(row.result.err, "") << row.name << ": the line is off with --json";
        std::vector<json> objects;
        std::istringstream lines(row.result.out);
        for (std::string line; std::getline(lines, line);) {
            const json object = json::parse(line, nullptr, false);
            ASSERT_FALSE(object.is_discarded()) << row.name << ": " << line;
            EXPECT_EQ(object["device"], row.resource) << row.name;
            objects.push_back(object);
        }
        ASSERT_FALSE(objects.empty()) << row.name;
        std::vector<std::string> phases;
        for (const auto &object : objects)
            phases.push_back(object["phase"]);
        Phases expected = row.phases;
        expected.push_back("end");
        EXPECT_EQ(PhaseSequence(phases), expected) << row.name << "\n" << row.result.out;
        EXPECT_EQ(std::count(phases.begin(), phases.end(), "end"), 1) << row.name;

        const json &end = objects.back();
        EXPECT_EQ(end["code"], *row.result.status) << row.name;
        EXPECT_EQ(end["return_code"], row.status - 256 * (row.status > 127)) << row.name;
        EXPECT_FALSE(end["meaning"].get<std::string>().empty()) << row.name;
        EXPECT_EQ(lab.EventsOf(row.name, "firmware_received").size(), row.imageReceived ? 1u : 0u) << row.name;

        // The transfer: its first object when it starts, bytes that only grow, all of them at the end.
        uint64_t sent = 0, total = 0;
        int transferObjects = 0;
        for (const auto &object : objects) {
            if (object["phase"] != "transfer")
                continue;
            ++transferObjects;
            EXPECT_GE(object["sent"].get<uint64_t>(), sent) << row.name;
            sent = object["sent"];
            total = object["total"];
            EXPECT_EQ(object["percent"], 5) << row.name << ": the gauge's value";
        }
        if (row.imageReceived) {
            EXPECT_GE(transferObjects, 2) << row.name;
            EXPECT_EQ(sent, total) << row.name;
            const std::string length =
                std::to_string(lab.EventsOf(row.name, "firmware_received")[0]["length"].get<uint64_t>());
            const std::string header = "*CLS;:SYST:FWUP #" + std::to_string(length.size()) + length;
            EXPECT_EQ(total, header.size() + std::stoull(length) + 1) << row.name << ": the whole download message";
            EXPECT_EQ(lab.EventsOf(row.name, "firmware_received")[0]["sha256"], Sha256OfFile(firmware)) << row.name;
        }
    }
    const json good = json::parse(rows[0].result.out.substr(rows[0].result.out.rfind('\n', rows[0].result.out.size() - 2) + 1));
    EXPECT_EQ(good["report"], json({"Firmware update to version 1.1.0", "Success"}));
    EXPECT_EQ(good["percent"], 100);
    EXPECT_EQ(ReadFile(dir / "good.txt"), "Firmware update to version 1.1.0\nSuccess\n") << "the exchange file as ever";
}

INSTANTIATE_TEST_SUITE_P(, SilentProgressTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
