// The fault matrix: one silent update by the real binary per row, each against
// a device or a file that fails in its own way, with the lab's realistic
// defaults otherwise. Every row must end (no hang past its deadline, no crash)
// with its exit status and the exchange file a script would find.
//
// All rows selected by the filter run at once against one simulator, as a test
// rack would run them, and beside the windowed rows; each test then checks its
// own row. A device that never
// drops off or never comes back is left to the sequencer's fake-clock tests:
// their deadlines are minutes long. So is a device that goes silent
// mid-transfer over USB or the raw socket: the write succeeds, the device is
// then waited for until the flash deadline (130 s), as for one that reboots.
// A device that breaks the connection off mid-transfer ends at the download,
// also when the rest of the image fits into the buffers on the way (a small
// image); the windowed check of it is in tests/gui/update_window.
// USB instruments are also reached through the kernel's usbtmc driver, as on
// a desk without a vendor VISA: qvsim-usbtmc makes the lab's nodes, the tool
// has our libtindra-visa.so alone.
#include "selectedrows.h"
#include "simlab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <sys/inotify.h>
#include <unistd.h>

using namespace testsupport;
using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Usb: the lab's simulated bus (libQvVisa.so); Kernel: the kernel's usbtmc
// nodes (qvsim-usbtmc), libtindra-visa.so alone.
enum class Via { Usb, Kernel, Vxi11, Socket, Hislip };
// Good is 1 MB, Small the sample firmware's 256 KB, Large 8 MB.
enum class Firmware { Good, Small, Large, Empty, Huge, Directory, VanishesAfterCheck, TruncatedAfterCheck };
enum class Setting { Plain, ExchangeInMissingFolder, JunkSettings, LogFolderNotWritable, AsAnotherUser };
enum class Exchange { Older, Report, Absent };

const std::string kOlder = "older report\n";
const std::string kJunkSettings("[\x01\xff=\n=junk\0\n[[[", 16);
const std::string kUnable = "Unable to read the status of Firmware Update\n";
const std::string kSuccess = "Firmware update to version 1.1.0\nSuccess\n";
constexpr uid_t kNobody = 65534;

struct FaultRow {
    const char *name;
    const char *model;
    json knobs;         // the device's fault; null: no device at all
    Via via;
    int status;         // the exit status
    Exchange exchange;
    std::string report; // the exchange file's text when `exchange` is Report
    Firmware firmware = Firmware::Good;
    Setting setting = Setting::Plain;
};

// Answer bytes above 127 are taken as Latin-1 characters and written as UTF-8.
std::string Latin1AsUtf8(const std::string &bytes)
{
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

json Knob(const char *name, json value)
{
    return {{name, std::move(value)}};
}

const std::vector<FaultRow> &Rows()
{
    static const std::string longLine(10000, 'A');
    static const std::vector<FaultRow> rows = {
        // A device that stops answering at each phase.
        {"mute_at_identification", "XLD-33", Knob("goes_silent_at", "*IDN?"), Via::Usb, 249, Exchange::Older, ""},
        {"mute_at_error_query", "XLB-40", Knob("goes_silent_at", "SYST:ERR?"), Via::Vxi11, 249, Exchange::Older, ""},
        {"mute_at_legacy_check", "XLB-40", Knob("goes_silent_at", "INIT:CONT"), Via::Usb, 249, Exchange::Older, ""},
        {"mute_at_status_query", "XLD-33", Knob("goes_silent_at", "FWUP:STAT?"), Via::Socket, 251, Exchange::Report,
            kUnable},
        // Silent mid-transfer (connection kept), and reset mid-transfer, over each transport.
        {"mute_mid_transfer_vxi11", "XLD-33", Knob("goes_silent_at", "transfer"), Via::Vxi11, 251, Exchange::Older, ""},
        {"reset_mid_transfer_usb", "XLD-33", Knob("drop_mid_transfer", true), Via::Usb, 251, Exchange::Older, ""},
        {"reset_mid_transfer_vxi11", "XLD-33", Knob("drop_mid_transfer", true), Via::Vxi11, 251, Exchange::Older, ""},
        // The same with an image whose second half fits into the buffers on
        // the way: the write ends well, the device is gone all the same.
        {"reset_mid_small_transfer_usb", "XLD-33", Knob("drop_mid_transfer", true), Via::Usb, 251, Exchange::Older,
            "", Firmware::Small},
        {"reset_mid_small_transfer_vxi11", "XLD-33", Knob("drop_mid_transfer", true), Via::Vxi11, 251,
            Exchange::Older, "", Firmware::Small},
        {"reset_mid_small_transfer_socket", "XLD-33", Knob("drop_mid_transfer", true), Via::Socket, 251,
            Exchange::Older, "", Firmware::Small},
        // Answers that flood or carry odd bytes.
        {"flood_without_line_feed_usb", "XLD-33", Knob("endless_answer", true), Via::Usb, 249, Exchange::Older, ""},
        {"flood_without_line_feed_socket", "XLD-33", Knob("endless_answer", true), Via::Socket, 249, Exchange::Older,
            ""},
        {"report_with_stray_quotes_and_commas", "XLD-33",
            Knob("status_report", "\"Update, \"to\" 1.1.0\",\"Success\",,\""), Via::Vxi11, 0, Exchange::Report,
            "Update, \"to\" 1.1.0\nSuccess\",,\n"},
        {"report_with_nul_byte", "XLD-33", Knob("status_report", std::string("\"Done\0\",\"Success\"", 17)),
            Via::Socket, 251, Exchange::Report, "Done\n"}, // the answer ends at the NUL: no success claimed
        {"report_with_non_ascii", "XLD-33", Knob("status_report", "\"Größe µ 1.1.0 – ok\",\"Success\""),
            Via::Vxi11, 0, Exchange::Report, Latin1AsUtf8("Größe µ 1.1.0 – ok") + "\nSuccess\n"},
        {"report_of_10000_characters", "XLD-33", Knob("status_report", "\"" + longLine + "\",\"Success\""),
            Via::Socket, 0, Exchange::Report, longLine + "\nSuccess\n"},
        {"report_empty_quoted_text", "XLD-33", Knob("status_report", "\"\""), Via::Vxi11, 251, Exchange::Report, "\n"},
        {"no_report_over_vxi11", "XLC2-18", Knob("no_status_report", true), Via::Vxi11, 251, Exchange::Report,
            kUnable},
        {"error_after_transfer_vxi11", "XLC2-18", Knob("error_after_transfer", true), Via::Vxi11, 251,
            Exchange::Older, ""},
        {"unreachable_lan_host", "XLD-33", nullptr, Via::Vxi11, 254, Exchange::Older, ""},
        // Firmware files that are not what they seemed.
        {"firmware_of_0_bytes", "XLD-33", json::object(), Via::Usb, 251, Exchange::Older, "", Firmware::Empty},
        {"firmware_over_4_GiB", "XLD-33", json::object(), Via::Usb, 251, Exchange::Older, "", Firmware::Huge},
        {"firmware_is_a_directory", "XLD-33", json::object(), Via::Usb, 253, Exchange::Older, "",
            Firmware::Directory},
        {"firmware_vanishes_after_check", "XLD-33", json::object(), Via::Usb, 251, Exchange::Older, "",
            Firmware::VanishesAfterCheck},
        {"firmware_truncated_after_check", "XLD-33", json::object(), Via::Usb, 251, Exchange::Older, "",
            Firmware::TruncatedAfterCheck},
        // The machine around the tool.
        {"exchange_in_missing_folder", "XLD-33", json::object(), Via::Socket, 0, Exchange::Absent, "",
            Firmware::Good, Setting::ExchangeInMissingFolder},
        {"junk_settings_file", "XLD-33", json::object(), Via::Vxi11, 0, Exchange::Report,
            "Firmware update to version 1.1.0\nSuccess\n", Firmware::Good, Setting::JunkSettings},
        {"log_folder_not_writable", "XLD-33", json::object(), Via::Vxi11, 0, Exchange::Report,
            "Firmware update to version 1.1.0\nSuccess\n", Firmware::Good, Setting::LogFolderNotWritable},
        // Stops reading for good after 1 MB of an 8 MB image, the connection
        // kept: the write ends at its time-out, not at the flash deadline.
        // (The raw socket's row is the window test of a device added by hand.)
        {"stops_reading_mid_transfer_socket", "XLD-33", Knob("stops_reading_after_bytes", 1000000), Via::Socket,
            251, Exchange::Older, "", Firmware::Large},
        {"stops_reading_mid_transfer_vxi11", "XLD-33", Knob("stops_reading_after_bytes", 1000000), Via::Vxi11,
            251, Exchange::Older, "", Firmware::Large},
        {"stops_reading_mid_transfer_hislip", "XLD-33", Knob("stops_reading_after_bytes", 1000000), Via::Hislip,
            251, Exchange::Older, "", Firmware::Large},
        // HiSLIP's own ways to fail, and an instrument that speaks nothing else
        // (no 5025: its return after the reboot is seen on its HiSLIP port).
        {"mute_at_identification_hislip", "XLD-33", Knob("goes_silent_at", "*IDN?"), Via::Hislip, 254,
            Exchange::Older, ""}, // the tool opens its channel anew, the mute server never answers
        {"mute_at_status_query_hislip", "XLD-33", Knob("goes_silent_at", "FWUP:STAT?"), Via::Hislip, 251,
            Exchange::Report, kUnable},
        {"fatal_error_mid_transfer_hislip", "XLD-33", Knob("hislip_fatal_mid_transfer", true), Via::Hislip, 251,
            Exchange::Older, ""},
        {"refused_version_hislip", "XLD-33", Knob("hislip_refuse_version", true), Via::Hislip, 254,
            Exchange::Older, ""},
        {"reset_mid_small_transfer_hislip", "XLD-33", Knob("drop_mid_transfer", true), Via::Hislip, 251,
            Exchange::Older, "", Firmware::Small},
        {"hislip_only_device", "XLD-33", {{"vxi11", false}, {"scpi_raw", false}}, Via::Hislip, 0, Exchange::Report,
            "Firmware update to version 1.1.0\nSuccess\n"},
        // USB through the kernel's usbtmc driver: updates that work, also for
        // a device that comes back from its reboot as another /dev/usbtmcN,
        // and the faults of that interface.
        {"update_over_usbtmc", "XLD-33", json::object(), Via::Kernel, 0, Exchange::Report, kSuccess},
        {"back_as_another_node_usbtmc", "XLD-33", Knob("usbtmc_renumbers", true), Via::Kernel, 0, Exchange::Report,
            kSuccess},
        {"unplugged_mid_download_usbtmc", "XLD-33", Knob("drop_mid_transfer", true), Via::Kernel, 251,
            Exchange::Older, ""},
        {"stops_reading_mid_transfer_usbtmc", "XLD-33", Knob("stops_reading_after_bytes", 1000000), Via::Kernel,
            251, Exchange::Older, "", Firmware::Large},
        {"mute_at_identification_usbtmc", "XLD-33", Knob("goes_silent_at", "*IDN?"), Via::Kernel, 249,
            Exchange::Older, ""},
        {"reads_of_0_bytes_usbtmc", "XLD-33", Knob("usbtmc_empty_reads", true), Via::Kernel, 249, Exchange::Older,
            ""},
        {"node_for_root_only_usbtmc", "XLD-33", Knob("usbtmc_mode", "0600"), Via::Kernel, 254, Exchange::Older, "",
            Firmware::Good, Setting::AsAnotherUser},
    };
    return rows;
}

// Every row has its own device: a USB serial and a loopback address of its own.
std::string Address(size_t row)
{
    return "127.0.100." + std::to_string(row + 1);
}

std::string Resource(const FaultRow &row, size_t index)
{
    switch (row.via) {
    case Via::Usb:
    case Via::Kernel: return "USB0::0x3E71::0x0123::" + std::to_string(1000000 + index) + "::INSTR";
    case Via::Vxi11: return "TCPIP0::" + Address(index) + "::inst0::INSTR";
    case Via::Socket: return "TCPIP0::" + Address(index) + "::5025::SOCKET";
    case Via::Hislip: return "TCPIP0::" + Address(index) + "::hislip0::INSTR";
    }
    return {};
}

json LabDevice(const FaultRow &row, size_t index)
{
    json device = {{"name", row.name}, {"model", row.model}, {"serial", std::to_string(1000000 + index)},
        {"firmware", "1.0.0"}};
    if (row.via == Via::Usb || row.via == Via::Kernel) {
        device["kind"] = "USB";
        device["resource"] = Resource(row, index);
    } else {
        device["kind"] = "LAN";
        device["address"] = Address(index);
        if (row.via == Via::Hislip)
            device["hislip"] = true;
    }
    device.update(row.knobs);
    return device;
}

// Acts on the file once the tool has closed it after its first look (the
// "PK" check), long before the next tick reads it.
std::thread AfterFirstLook(const std::string &path, std::function<void()> act)
{
    const int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, path.c_str(), IN_CLOSE_NOWRITE);
    return std::thread([fd, act] {
        // The tool's next tick comes 400 ms after the close: on a machine
        // busy with many rows this thread must still act first, so it runs
        // ahead of them where it may (as root).
        const sched_param first{1};
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &first);
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 60000) == 1)
            act();
        close(fd);
    });
}

struct RowRun {
    RunResult result;
    std::string exchange, home, firmware, nodesLog;
};

// The nodes a device had under qvsim-usbtmc, in order.
std::vector<std::string> NodesOf(const std::string &nodesLog, const std::string &device)
{
    std::vector<std::string> nodes;
    std::istringstream lines(ReadFile(nodesLog));
    for (std::string line; std::getline(lines, line);) {
        const json event = json::parse(line, nullptr, false);
        if (event.is_object() && event["event"] == "node_added" && event["device"] == device)
            nodes.push_back(event["node"]);
    }
    return nodes;
}

class FaultMatrixTest : public ::testing::TestWithParam<size_t> {
public:
    // The rows start with the program, before any test, so the windowed table
    // runs beside them; the table's first test waits for them.
    static void StartRows() { s_rowsDone = std::async(std::launch::async, RunRows); }

    static void SetUpTestSuite()
    {
        if (s_rowsDone.valid())
            s_rowsDone.get();
    }

    static void TearDownTestSuite()
    {
        s_lab.reset();
        s_dir.reset();
    }

protected:
    static void RunRows()
    {
        s_runs.clear();
        const std::vector<size_t> selected = SelectedRows("Rows/FaultMatrixTest");
        if (selected.empty())
            return;
        s_dir = std::make_unique<ScratchDir>();
        s_lab = std::make_unique<SimLab>(*s_dir);

        json devices = json::array();
        for (size_t index : selected)
            if (!Rows()[index].knobs.is_null())
                devices.push_back(LabDevice(Rows()[index], index));
        s_good = MakeFirmware(*s_dir / "XLx_1.1.0.qvu", "XLD-*,XLC2-*,XLB-*", "1.1.0", 1000000);
        s_large = MakeFirmware(*s_dir / "XLx_1.2.0.qvu", "XLD-*", "1.2.0", 8000000);
        s_small = MakeFirmware(*s_dir / "XLx_1.0.1.qvu", "XLD-*", "1.0.1", 256 * 1024);
        if (!s_lab->Start({{"devices", devices}}, s_startError))
            return;

        std::vector<std::future<RunResult>> pending;
        std::vector<std::thread> watchers;
        for (size_t index : selected) {
            RowRun &run = s_runs[index];
            const auto argv = Prepare(Rows()[index], index, run, watchers);
            pending.push_back(std::async(std::launch::async, [argv, env = ToolEnv(Rows()[index], run)] {
                return RunToEnd(argv, env, 90s);
            }));
        }
        for (size_t i = 0; i < selected.size(); ++i)
            s_runs[selected[i]].result = pending[i].get();
        for (auto &watcher : watchers)
            watcher.join();
    }

    static std::vector<std::string> Prepare(const FaultRow &row, size_t index, RowRun &run,
        std::vector<std::thread> &watchers)
    {
        const std::string dir = *s_dir / row.name;
        std::filesystem::create_directories(dir);
        run.home = dir + "/home";
        run.exchange = row.setting == Setting::ExchangeInMissingFolder ? dir + "/no/such/folder/x.txt"
                                                                        : dir + "/exchange.txt";
        WriteFile(dir + "/exchange.txt", kOlder);
        run.firmware = dir + "/XLD-x_1.1.0.qvu";
        switch (row.firmware) {
        case Firmware::Good: run.firmware = s_good; break;
        case Firmware::Small: run.firmware = s_small; break;
        case Firmware::Large: run.firmware = s_large; break;
        case Firmware::Empty: WriteFile(run.firmware, ""); break;
        case Firmware::Huge:
            // Sparse: the size says 5 GiB, the disk holds a few bytes.
            WriteFile(run.firmware, "PK\x03\x04");
            std::filesystem::resize_file(run.firmware, 5ULL << 30);
            break;
        case Firmware::Directory: std::filesystem::create_directories(run.firmware); break;
        case Firmware::VanishesAfterCheck:
            std::filesystem::copy_file(s_good, run.firmware);
            watchers.push_back(AfterFirstLook(run.firmware, [path = run.firmware] { std::filesystem::remove(path); }));
            break;
        case Firmware::TruncatedAfterCheck:
            std::filesystem::copy_file(s_good, run.firmware);
            watchers.push_back(AfterFirstLook(run.firmware, [path = run.firmware] {
                std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
            }));
            break;
        }
        if (row.setting == Setting::JunkSettings) {
            std::filesystem::create_directories(run.home + "/.config");
            WriteFile(run.home + "/.config/tindra.conf", kJunkSettings);
        }
        std::vector<std::string> argv;
        if (row.via == Via::Kernel) {
            run.nodesLog = dir + "/nodes.jsonl";
            argv = {ProgramPath("qvsim-usbtmc"), "--lab", s_lab->Dir() + "/lab.json", "--bus", s_lab->Bus(),
                "--nodes-log", run.nodesLog, "--"};
        }
        if (row.setting == Setting::AsAnotherUser) {
            // The user's own home and exchange file; the node is root's alone.
            std::filesystem::create_directories(run.home);
            ::chmod(s_dir->Path().c_str(), 0755);
            // Without root this fails, and so does setpriv: the row skips.
            for (const std::string &path : {dir, run.home, dir + "/exchange.txt"}) {
                if (::chown(path.c_str(), kNobody, kNobody) != 0)
                    break;
            }
            ::chmod(s_good.c_str(), 0644);
            argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        }
        argv.insert(argv.end(),
            {TindraProgram(), "-r", Resource(row, index), "-f", run.firmware, "-x", run.exchange, "-l", "1"});
        return argv;
    }

    static Env ToolEnv(const FaultRow &row, const RowRun &run)
    {
        Env env = s_lab->ToolEnv(run.home);
        if (row.via == Via::Kernel) {
            // No lab VISA, no simulated bus: our library alone, where any user may load it.
            env["LD_LIBRARY_PATH"] = KernelLibraries();
            env["QVSIM_BUS"] = kUnset;
        }
        if (row.setting == Setting::LogFolderNotWritable) {
            // A regular file on the way: not writable even for root.
            WriteFile(run.home + "/not-a-folder", "");
            env["TEMP"] = run.home + "/not-a-folder/tmp";
        }
        return env;
    }

    // A folder with libtindra-visa.so alone.
    static std::string KernelLibraries()
    {
        const std::string folder = *s_dir / "usbtmc-lib";
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(LibraryPath("libtindra-visa.so"), folder + "/libtindra-visa.so");
            ::chmod(folder.c_str(), 0755);
        }
        return folder;
    }

    static inline std::unique_ptr<ScratchDir> s_dir;
    static inline std::unique_ptr<SimLab> s_lab;
    static inline std::map<size_t, RowRun> s_runs;
    static inline std::string s_good, s_small, s_large, s_startError;
    static inline std::future<void> s_rowsDone;
};

class StartFaultRows : public ::testing::Environment {
    void SetUp() override { FaultMatrixTest::StartRows(); }
};
[[maybe_unused]] const auto *const kStartFaultRows = ::testing::AddGlobalTestEnvironment(new StartFaultRows);

TEST_P(FaultMatrixTest, EndsWithItsExitStatusAndExchangeFile)
{
    ASSERT_TRUE(s_startError.empty()) << s_startError;
    const FaultRow &row = Rows()[GetParam()];
    const RowRun &run = s_runs.at(GetParam());
    ASSERT_TRUE(run.result.status) << "no end within its deadline: " << run.result.err;
    EXPECT_EQ(*run.result.status, row.status) << run.result.err;
    switch (row.exchange) {
    case Exchange::Older: EXPECT_EQ(ReadFile(run.exchange), kOlder) << "left untouched"; break;
    case Exchange::Report: EXPECT_EQ(ReadFile(run.exchange), row.report); break;
    case Exchange::Absent:
        EXPECT_FALSE(std::filesystem::exists(run.exchange));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(run.exchange).parent_path()));
        break;
    }
    const auto received = s_lab->EventsOf(row.name, "firmware_received");
    if (row.status == 0) {
        // A success the device confirms: the whole image arrived and its version is installed.
        ASSERT_EQ(received.size(), 1u) << "the device received no image";
        EXPECT_EQ(received[0]["sha256"], Sha256OfFile(run.firmware));
        const auto installed = s_lab->EventsOf(row.name, "version_installed");
        ASSERT_EQ(installed.size(), 1u) << "the device installed no version";
        EXPECT_EQ(installed[0]["version"], "1.1.0");
    }
    if (row.firmware == Firmware::TruncatedAfterCheck) {
        // Cut short before the read: the bytes that are there, never padded.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0]["sha256"], Sha256OfFile(run.firmware));
    } else if (row.firmware != Firmware::Good && row.firmware != Firmware::Small && row.firmware != Firmware::Large) {
        EXPECT_TRUE(received.empty()) << "nothing sent";
    }
    if (row.setting == Setting::JunkSettings) {
        EXPECT_EQ(ReadFile(run.home + "/.config/tindra.conf"), kJunkSettings) << "left as it was";
    }
    if (row.knobs.is_object() && row.knobs.contains("drop_mid_transfer")) {
        EXPECT_EQ(s_lab->EventsOf(row.name, "transfer_interrupted").size(), 1u) << "broken off once, never retried";
        EXPECT_TRUE(received.empty());
    }
    if (row.knobs.is_object() && row.knobs.contains("usbtmc_renumbers")) {
        const auto nodes = NodesOf(run.nodesLog, row.name);
        ASSERT_EQ(nodes.size(), 2u) << "the node went for the reboot and came back";
        EXPECT_NE(nodes[0], nodes[1]);
    }
    if (row.setting == Setting::AsAnotherUser) {
        if (run.result.err.find("setpriv") != std::string::npos && run.result.err.find("udev") == std::string::npos)
            GTEST_SKIP() << "cannot run the tool as another user here: " << run.result.err;
        // Said in words, with what to do: never as if no device were there.
        EXPECT_NE(run.result.err.find("udev"), std::string::npos) << run.result.err;
        // umockdev's preload connects to the node's handler at every open,
        // also one the file's mode refuses: the device sees a connection, but
        // never a command.
        EXPECT_EQ(s_lab->EventsOf(row.name, "command").size(), 0u);
    }
    if (row.knobs.is_object() && row.knobs.contains("stops_reading_after_bytes")) {
        const auto states = s_lab->EventsOf(row.name, "state");
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states[0]["state"], "stopped_reading");
        EXPECT_TRUE(received.empty()) << "the image never arrived whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixTest, ::testing::Range<size_t>(0, Rows().size()),
    [](const ::testing::TestParamInfo<size_t> &info) {
        return std::string(Rows()[info.param].name) + "_" + std::to_string(info.param);
    });

} // namespace
