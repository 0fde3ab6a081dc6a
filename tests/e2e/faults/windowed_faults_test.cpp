// The fault matrix's windowed rows: the real program on the display the suite
// runs under, each row against a lab of its own, where the fault is one a
// window meets. A windowed row waits for the window, for its start-up scan to
// go past every device of the lab, and for the scan to end, then closes the
// window as a user would; it must end with 17, never show a box, and leave
// the settings file a next run can use. With "-r" and "-f" the program runs
// silent even with a display at hand: that row must end with its status and
// never show a window.
//
// All rows run at once, beside the silent rows; each test checks its own row.
#include "selectedrows.h"
#include "simlab.h"
#include "xwindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace testsupport;
using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char *kTitle = "Firmware Update";
// The scan's notice; any other title is a box.
constexpr const char *kBusyTitle = "Busy";
const std::string kKeptEntry = "FWFile00=/fw/kept.qvu";
const std::string kJunkSettings = kKeptEntry + std::string("\n\x7F" "ELF\0\0[\xFF\xFE=\n=x\n[g\nPosX", 23);

enum class Setup { Plain, JunkSettings, LogFolderNotWritable };

struct WindowedRow {
    const char *name;
    std::vector<json> devices;     // knobs of each device, in scan order
    Setup setup;
    bool silent;                   // "-r" and "-f" given: the first device, over VXI-11
    int status;                    // the exit status
    int listed;                    // the device the scan selects, by index; -1: none
};

const std::vector<WindowedRow> &Rows()
{
    static const std::vector<WindowedRow> rows = {
        // The settings file is junk at start-up: defaults, no box, and the
        // entry that parsed survives the clean write at the end.
        {"junk_settings_at_start_up", {json::object()}, Setup::JunkSettings, false, 17, 0},
        // "-l 1" with a log folder that cannot be made: no box, the window works.
        {"log_folder_not_writable", {json::object()}, Setup::LogFolderNotWritable, false, 17, 0},
        // The start-up scan meets a device that never answers "*IDN?": the
        // scan goes on to the next one and the window stays usable.
        {"mute_at_identification_in_scan", {{{"goes_silent_at", "*IDN?"}}, json::object()}, Setup::Plain, false,
            17, 1},
        // A silent run with a display at hand whose device goes silent mid-transfer.
        {"silent_run_with_display_mute_mid_transfer", {{{"goes_silent_at", "transfer"}}}, Setup::Plain, true, 251,
            -1},
    };
    return rows;
}

std::string UsbResource(size_t row, size_t device)
{
    return "USB0::0x3E71::0x0123::" + std::to_string(2000000 + 10 * row + device) + "::INSTR";
}

std::string LanAddress(size_t row)
{
    return "127.0.100." + std::to_string(201 + row);
}

std::string DeviceName(size_t device)
{
    return "dev" + std::to_string(device);
}

json Lab(const WindowedRow &row, size_t index)
{
    json devices = json::array();
    for (size_t d = 0; d < row.devices.size(); ++d) {
        json device = {{"name", DeviceName(d)}, {"model", "XLD-33"}, {"serial", std::to_string(2000000 + d)},
            {"firmware", "1.0.0"}};
        if (row.silent) {
            device["kind"] = "LAN";
            device["address"] = LanAddress(index);
        } else {
            device["kind"] = "USB";
            device["resource"] = UsbResource(index, d);
        }
        device.update(row.devices[d]);
        devices.push_back(device);
    }
    return {{"devices", devices}};
}

struct RowRun {
    std::unique_ptr<ScratchDir> dir;
    std::unique_ptr<SimLab> lab;
    std::string startError, home, stderrText;
    bool windowShown = false;
    bool scanPassed = false;
    bool scanEnded = false;
    std::optional<int> status;
    std::set<std::string> titlesSeen;
    std::string SettingsPath() const { return home + "/.config/tindra.conf"; }
};

// Every title the program shows meanwhile is noted.
void WatchTitles(pid_t pid, RowRun &run)
{
    for (const auto &title : ShownWindowTitles(pid))
        run.titlesSeen.insert(title);
}

// Waits until `done` holds, watching the titles; false on time-out.
template <class Done> bool WatchUntil(pid_t pid, RowRun &run, std::chrono::milliseconds limit, Done done)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        WatchTitles(pid, run);
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void RunWindowed(const WindowedRow &row, RowRun &run, Process &tindra)
{
    run.windowShown = WaitForWindow(tindra.Pid(), kTitle, kHangLimit);
    if (!run.windowShown) {
        run.status = tindra.Wait(100ms); // ended, or still running without a window
        return;
    }
    // The scan is past a device once it closed its connection again.
    run.scanPassed = WatchUntil(tindra.Pid(), run, kHangLimit, [&] {
        for (size_t d = 0; d < row.devices.size(); ++d)
            if (run.lab->EventsOf(DeviceName(d), "connection_closed").empty())
                return false;
        return true;
    });
    // And it has ended once its notice is gone.
    run.scanEnded = WatchUntil(tindra.Pid(), run, kHangLimit,
        [&] { return ShownWindowTitles(tindra.Pid()) == std::vector<std::string>{kTitle}; });
    run.status = CloseWindowAndWait(tindra, kTitle);
}

void RunRow(const WindowedRow &row, size_t index, RowRun &run)
{
    if (!run.lab->Start(Lab(row, index), run.startError))
        return;
    run.home = *run.dir / "home";
    Env env = run.lab->ToolEnv(run.home);
    if (row.setup == Setup::JunkSettings)
        WriteFile(run.SettingsPath(), kJunkSettings);
    if (row.setup == Setup::LogFolderNotWritable) {
        // A regular file on the way: not writable even for root.
        WriteFile(run.home + "/not-a-folder", "");
        env["TEMP"] = run.home + "/not-a-folder/tmp";
    }
    std::vector<std::string> argv = {TindraProgram(), "-l", "1"};
    if (row.silent) {
        const std::string firmware = MakeFirmware(*run.dir / "XLD-x_1.1.0.qvu", "XLD-*", "1.1.0", 1000000);
        argv.insert(argv.end(), {"-r", "TCPIP0::" + LanAddress(index) + "::inst0::INSTR", "-f", firmware});
    }
    Process tindra(argv, env);
    if (!row.silent) {
        RunWindowed(row, run, tindra);
    } else {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (!run.status && std::chrono::steady_clock::now() < end) {
            WatchTitles(tindra.Pid(), run);
            run.status = tindra.Wait(100ms);
        }
    }
    run.stderrText = tindra.Stderr();
}

std::map<std::string, std::string> SettingsOf(const std::string &text)
{
    std::map<std::string, std::string> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        entries[eq == std::string::npos ? "<junk> " + line : line.substr(0, eq)] =
            eq == std::string::npos ? "" : line.substr(eq + 1);
    }
    return entries;
}

class WindowedFaultTest : public ::testing::TestWithParam<size_t> {
public:
    // The rows start with the program, before any test, so the silent table
    // runs beside them; the table's first test waits for them.
    static void StartRows() { s_rowsDone = std::async(std::launch::async, RunRows); }

    static void SetUpTestSuite()
    {
        if (s_rowsDone.valid())
            s_rowsDone.get();
    }

    static void TearDownTestSuite() { s_runs.clear(); }

private:
    static void RunRows()
    {
        s_runs.clear();
        if (!HasDisplay())
            return;
        const std::vector<size_t> selected = SelectedRows("Rows/WindowedFaultTest");
        std::vector<std::future<void>> pending;
        for (size_t index : selected) {
            RowRun &run = s_runs[index];
            run.dir = std::make_unique<ScratchDir>();
            run.lab = std::make_unique<SimLab>(*run.dir);
            pending.push_back(std::async(std::launch::async, [index, &run] { RunRow(Rows()[index], index, run); }));
        }
        for (auto &done : pending)
            done.get();
    }

protected:
    void SetUp() override
    {
        if (!HasDisplay())
            TINDRA_SKIP_OR_FAIL_IN_CI("no display to run with (the suite runs under Xvfb)");
    }

    static inline std::map<size_t, RowRun> s_runs;
    static inline std::future<void> s_rowsDone;
};

class StartWindowedRows : public ::testing::Environment {
    void SetUp() override { WindowedFaultTest::StartRows(); }
};
[[maybe_unused]] const auto *const kStartWindowedRows = ::testing::AddGlobalTestEnvironment(new StartWindowedRows);

TEST_P(WindowedFaultTest, EndsWithItsStatusWithoutABoxAndKeepsTheSettings)
{
    const WindowedRow &row = Rows()[GetParam()];
    const RowRun &run = s_runs.at(GetParam());
    ASSERT_TRUE(run.startError.empty()) << run.startError;
    if (!row.silent) {
        ASSERT_TRUE(run.windowShown) << "no window; "
                                     << (run.status ? "ended with " + std::to_string(*run.status) : "still running")
                                     << ": " << run.stderrText;
        EXPECT_TRUE(run.scanPassed) << "the start-up scan did not get past every device";
        EXPECT_TRUE(run.scanEnded) << "the start-up scan's notice never went";
    }
    ASSERT_TRUE(run.status) << "no end within its deadline: " << run.stderrText;
    EXPECT_EQ(*run.status, row.status) << run.stderrText;

    std::set<std::string> allowed;
    if (!row.silent)
        allowed = {kTitle, kBusyTitle};
    for (const auto &title : run.titlesSeen)
        EXPECT_TRUE(allowed.count(title)) << "shown: \"" << title << "\"";

    if (row.silent) {
        EXPECT_FALSE(std::filesystem::exists(run.SettingsPath())) << "a silent run writes no settings";
        return;
    }
    const std::string text = ReadFile(run.SettingsPath());
    const auto settings = SettingsOf(text);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    for (const auto &[key, value] : settings)
        EXPECT_EQ(key.rfind("<junk>", 0), std::string::npos) << "written back: " << key;
    ASSERT_TRUE(settings.count("DeviceSelected")) << text;
    EXPECT_EQ(settings.at("DeviceSelected"), row.listed < 0 ? "" : UsbResource(GetParam(), row.listed));
    if (row.setup == Setup::JunkSettings) {
        EXPECT_NE(text.find(kKeptEntry), std::string::npos) << "the entry that parsed is kept:\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowedFaultTest, ::testing::Range<size_t>(0, Rows().size()),
    [](const ::testing::TestParamInfo<size_t> &info) {
        return std::string(Rows()[info.param].name) + "_" + std::to_string(info.param);
    });

} // namespace
