// The settings file across real runs of the program: what one run leaves the
// next one finds, a position off every display is not used, and a settings
// file that is junk, a folder or out of reach never stops the program or
// costs the user anything else.
#include "buildtree.h"
#include "lab.h"
#include "process.h"
#include "scratch.h"
#include "xwindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char *kTitle = "Firmware Update";
constexpr int kExitNoUpdate = 17;
constexpr uid_t kNobody = 65534;

using Settings = std::map<std::string, std::string>;

// The file's entries; a line that is not "key=value" is kept under its own text.
Settings ParseSettings(const std::string &text)
{
    Settings entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            entries["<junk> " + line] = "";
        else
            entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

class SettingsRun : public ::testing::Test {
protected:
    // The lab's one device is a witness: once the start-up scan has asked
    // it, the window has been through its first idle time, when a box from
    // the toolkit's log would come up. Its socket takes any user, as the
    // runs as another user need.
    void SetUp() override
    {
        const mode_t savedMask = ::umask(0);
        std::string error;
        const bool started = lab.Start({{"devices", {Device("meter", kDevice, "XLD-33")}}}, error);
        ::umask(savedMask);
        ASSERT_TRUE(started) << error;
        env = lab.ToolEnv(dir / "home");
    }
    std::string ConfigDir() const { return dir / "home/.config"; }
    std::string SettingsPath() const { return ConfigDir() + "/tindra.conf"; }

    // Starts the program, lets `whileShown` look at its window, closes it
    // and returns the exit status.
    template <class Body> int RunWindow(const std::vector<std::string> &prefix, Body whileShown)
    {
        std::vector<std::string> argv = prefix;
        argv.push_back(TindraProgram());
        Process tindra(argv, env);
        EXPECT_TRUE(WaitForWindow(tindra.Pid(), kTitle, testsupport::kHangLimit)) << tindra.Stderr();
        EXPECT_TRUE(lab.Log().WaitFor("meter", "connection_closed")) << "the start-up scan asked the lab's device";
        lab.Log().Forget();
        // The scan's notice goes when the scan is over; a box would stay.
        EXPECT_TRUE(WaitUntil([&] { return ShownWindowTitles(tindra.Pid()) == std::vector<std::string>{kTitle}; }))
            << "a window besides the main one stays up";
        whileShown(tindra.Pid());
        const auto status = CloseWindowAndWait(tindra, kTitle);
        EXPECT_TRUE(status.has_value()) << "the window closed but the program went on";
        return status.value_or(-1);
    }
    int RunWindow() { return RunWindow({}, [](pid_t) {}); }

    const std::string kDevice = Usb(100001);
    ScratchDir dir;
    Lab lab{dir};
    Env env;
};

} // namespace

// The scan 1.5 s after start-up selects the lab's one device, and with it the
// firmware file last used with it: each run closes the window once that scan
// has asked the device (RunWindow), so that what a run leaves never depends
// on whether the close came before the scan (a scan that finds nothing
// empties the firmware text).
TEST_F(SettingsRun, ASecondRunFindsWhatTheFirstLeft)
{
    const std::string device = kDevice;
    WriteFile(SettingsPath(), "Hostname00=lab-meter\n"
                              "Hostname01=10.0.0.7\n"
                              "Hostname02=\n"
                              "DeviceHostname=10.0.0.7\n"
                              "FWFile00=/fw/XLD-33_2.0.0.qvu\n"
                              "FWFile01=/fw/$HOME/old firmware.qvu\n"
                              "FWFile02=\n"
                              "FirmwareFN=/fw/$HOME/old firmware.qvu\n"
                              "PosX=40\n"
                              "PosY=600\n"
                              "LastDeviceFW00000=" + device + "|/fw/$HOME/old firmware.qvu\n"
                              "LastDeviceFW00001=" + Usb(100002) + "|C:\\\\\\\\fw\\\\\\\\a.qvu\n"
                              "LastDeviceFW00002=legacy|/fw/b.xla\n"
                              "LastDeviceFW00003=\n");
    const int first = RunWindow({}, [&](pid_t pid) {
        EXPECT_EQ(WindowPosition(pid, kTitle), std::make_pair(40, 600));
        ASSERT_TRUE(MoveWindowTo(pid, kTitle, 60, 620));
        // The server has moved it once it says so; the program hears of the move
        // before the close that follows, as X delivers its events in order.
        EXPECT_TRUE(WaitUntil([&] { return WindowPosition(pid, kTitle) == std::make_pair(60, 620); }));
    });
    EXPECT_EQ(first, kExitNoUpdate);
    const Settings left = ParseSettings(ReadFile(SettingsPath()));
    const Settings expected = {
        {"Hostname00", "lab-meter"}, {"Hostname01", "10.0.0.7"}, {"Hostname02", ""},
        {"DeviceHostname", "10.0.0.7"}, {"FWFile00", "/fw/XLD-33_2.0.0.qvu"},
        {"FWFile01", "/fw/$HOME/old firmware.qvu"}, {"FWFile02", ""},
        {"FirmwareFN", "/fw/$HOME/old firmware.qvu"}, {"PosX", "60"}, {"PosY", "620"},
        {"DeviceSelected", device}, {"LastDeviceFW00000", device + "|/fw/$HOME/old firmware.qvu"},
        {"LastDeviceFW00001", Usb(100002) + "|C:\\\\\\\\fw\\\\\\\\a.qvu"}, {"LastDeviceFW00002", "legacy|/fw/b.xla"},
        {"LastDeviceFW00003", ""},
    };
    for (const auto &[key, value] : expected) {
        ASSERT_TRUE(left.count(key)) << key;
        EXPECT_EQ(left.at(key), value) << key;
    }

    const int second = RunWindow({}, [&](pid_t pid) {
        EXPECT_EQ(WindowPosition(pid, kTitle), std::make_pair(60, 620)) << "the moved window opens where it was left";
    });
    EXPECT_EQ(second, kExitNoUpdate);
    EXPECT_EQ(ParseSettings(ReadFile(SettingsPath())), left);
}

TEST_F(SettingsRun, PositionOffEveryDisplayLeavesTheWindowCentred)
{
    // The first run has no settings file: its window is centred. The runs are
    // independent, each with a home of its own, so they run side by side.
    const std::vector<std::string> saved = {
        "", "PosX=5000\nPosY=5000\n", "PosX=-3000\nPosY=10\n", "PosX=10\n", "PosX=abc\nPosY=10\n"};
    std::vector<std::unique_ptr<ScratchDir>> homes;
    std::vector<std::unique_ptr<Process>> runs;
    for (const auto &text : saved) {
        homes.push_back(std::make_unique<ScratchDir>());
        const Env home = homes.back()->IsolatedEnv();
        if (!text.empty())
            WriteFile(*homes.back() / "home/.config/tindra.conf", text);
        runs.push_back(std::make_unique<Process>(std::vector<std::string>{TindraProgram()}, home));
    }
    // The window is placed before it is shown.
    for (auto &run : runs)
        EXPECT_TRUE(WaitForWindow(run->Pid(), kTitle, testsupport::kHangLimit)) << run->Stderr();
    std::vector<std::optional<std::pair<int, int>>> positions;
    for (auto &run : runs)
        positions.push_back(WindowPosition(run->Pid(), kTitle));
    for (auto &run : runs)
        EXPECT_TRUE(CloseWindowAndWait(*run, kTitle).has_value()) << "the window closed but the program went on";
    ASSERT_TRUE(positions[0].has_value());
    for (size_t i = 1; i < saved.size(); ++i)
        EXPECT_EQ(positions[i], positions[0]) << saved[i];
}

// Root reads anything, so the cases out of the user's reach run the program
// as an unprivileged user.
TEST_F(SettingsRun, BadSettingsFilesNeverStopTheProgramNorCostAnythingElse)
{
    ASSERT_EQ(::geteuid(), 0u) << "this test runs the program as another user";
    const std::string good = "FWFile00=/fw/kept.qvu\nFirmwareFN=/fw/kept.qvu\nPosX=50\nPosY=60\n";
    enum class After { Valid, Unchanged, Folder };
    const struct {
        const char *name;
        bool asNobody;
        std::string content;        // the settings file's bytes; empty: a folder in its place
        mode_t fileMode, folderMode; // folderMode 0: the folder belongs to the user
        After after;
    } cases[] = {
        {"junk", false, std::string("\x7F" "ELF\0\0[\xFF\xFE=\n=x\n[g\nPosX", 22), 0644, 0, After::Valid},
        {"folder in place", false, "", 0, 0, After::Folder},
        {"file not readable", true, good, 0600, 0, After::Unchanged},
        {"folder not writable", true, good, 0644, 0755, After::Unchanged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ConfigDir());
        fs::create_directories(ConfigDir());
        if (c.content.empty())
            fs::create_directories(SettingsPath() + "/inside");
        else
            WriteFile(SettingsPath(), c.content);
        ::chmod(SettingsPath().c_str(), c.fileMode);

        std::vector<std::string> prefix;
        if (c.asNobody) {
            // The scratch folder and the display's key are the user's too.
            ::chmod(dir.Path().c_str(), 0755);
            ::chown((dir / "home").c_str(), kNobody, kNobody);
            if (!c.folderMode)
                ::chown(ConfigDir().c_str(), kNobody, kNobody);
            ::chmod(ConfigDir().c_str(), c.folderMode ? c.folderMode : 0755);
            if (const char *xauth = ::getenv("XAUTHORITY")) {
                fs::copy_file(xauth, dir / "xauth", fs::copy_options::overwrite_existing);
                ::chown((dir / "xauth").c_str(), kNobody, kNobody);
                env["XAUTHORITY"] = dir / "xauth";
            }
            // The build's tree may be out of the user's reach (inside a home
            // folder): the VISA library, which the witness is found with,
            // goes where the user can read it.
            fs::create_directories(dir / "lib");
            fs::copy_file(LibraryPath("libQvVisa.so"), dir / "lib/libQvVisa.so",
                fs::copy_options::overwrite_existing);
            env["LD_LIBRARY_PATH"] = dir / "lib";
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        const std::string before = c.content.empty() ? "" : ReadFile(SettingsPath());
        const int status = RunWindow(prefix, [](pid_t pid) {
            EXPECT_EQ(ShownWindowTitles(pid), std::vector<std::string>{kTitle}) << "no box besides the window";
        });
        EXPECT_EQ(status, kExitNoUpdate);

        switch (c.after) {
        case After::Valid: {
            const std::string text = ReadFile(SettingsPath());
            EXPECT_EQ(text.find('\0'), std::string::npos);
            for (const auto &[key, value] : ParseSettings(text))
                EXPECT_EQ(key.rfind("<junk>", 0), std::string::npos) << key;
            EXPECT_EQ(ParseSettings(text).count("PosX"), 1u) << text;
            break;
        }
        case After::Unchanged:
            EXPECT_EQ(ReadFile(SettingsPath()), before);
            break;
        case After::Folder:
            EXPECT_TRUE(fs::is_directory(SettingsPath() + "/inside"));
            break;
        }
        // No half-written file is left next to it.
        for (const auto &entry : fs::directory_iterator(ConfigDir()))
            EXPECT_EQ(entry.path().filename(), "tindra.conf");
    }
}

TEST_F(SettingsRun, SilentRunNeitherReadsNorChangesTheSettings)
{
    const std::string settings = "FWFile00=/fw/a.qvu\nPosX=5000\nLastDeviceFW00000=dev|/fw/a.qvu\n";
    WriteFile(dir / "fw.qvu", "PK\x03\x04");
    for (const std::string &firmware : {dir / "missing.qvu", dir / "fw.qvu"}) {
        SCOPED_TRACE(firmware);
        WriteFile(SettingsPath(), settings);
        struct stat before {};
        ASSERT_EQ(::stat(SettingsPath().c_str(), &before), 0);
        const auto result = RunToEnd({TindraProgram(), "-r", "USB0::0x3E71::0x0123::1::INSTR", "-f", firmware}, env, 60s);
        ASSERT_TRUE(result.status.has_value());
        struct stat after {};
        ASSERT_EQ(::stat(SettingsPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        EXPECT_EQ(ReadFile(SettingsPath()), settings);
    }
}
