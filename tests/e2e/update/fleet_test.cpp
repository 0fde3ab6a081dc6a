// What a fleet's scripts use, run by the real binary against a simulated
// lab: the inventory (--list), updates that know the version
// (--target-version, --force), the checksum beside a firmware file, silent
// runs for legacy sensors and the update history. Each test runs twice: with
// the suite's display and without one.
#include "silentrun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <tuple>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace e2e;
using nlohmann::json;

namespace {

// Every line of `text` as a JSON object.
std::vector<json> JsonLines(const std::string &text)
{
    std::vector<json> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        objects.push_back(json::parse(line));
    return objects;
}

// The records of the update history a run with this home wrote.
std::vector<json> History(const std::string &home)
{
    const std::string path = home + "/.local/state/tindra/history.jsonl";
    return std::filesystem::exists(path) ? JsonLines(ReadFile(path)) : std::vector<json>();
}

json LegacySensor(const std::string &name, const std::string &resource, const json &knobs = json::object())
{
    json sensor = {{"name", name}, {"kind", "legacy"}, {"resource", resource}, {"type", "XLA-Z17"},
        {"model", "XLA-Z17"}, {"serial", name}, {"firmware", "1.0.0"}, {"least_state_ms", 0},
        {"update_time_ms", 1000}};
    sensor.update(knobs);
    return sensor;
}

class FleetTest : public SilentUpdateTest {
protected:
    // The lab's fleet addresses: .1 to .99 with a display, .101 to .199 without.
    std::string Lan(int host) const
    {
        return "127.0.74." + std::to_string(host + (GetParam() == Display::Inherited ? 0 : 100));
    }
    int Serial(int n) const { return (GetParam() == Display::Inherited ? 740000 : 741000) + n; }

    SilentRun Run(const std::string &name, std::vector<std::string> args)
    {
        std::vector<SilentRun> runs = {{name, std::move(args), Home(name), {}}};
        RunAll(runs);
        EXPECT_TRUE(runs[0].result.status) << name << " did not end";
        return runs[0];
    }
};

} // namespace

// The inventory: the same devices as the window's scan (supported makers and
// families only, each once), aligned or as JSON lines, and one device asked by
// its resource, of any kind.
TEST_P(FleetTest, ListShowsTheSupportedDevices)
{
    const std::string usb = Usb(Serial(1));
    const std::string legacy = "USB::0x3E71::0x00A1::" + std::to_string(Serial(3));
    const json devices = {QuickDevice("xld", usb, "XLD-33"),
        QuickDevice("xlc2", Lan(1), "XLC2-18", {{"discoverable", true}, {"firmware", "01.10"}}),
        QuickDevice("other", Usb(Serial(2)), "XLD-33", {{"maker", "Othermaker"}, {"model", "PM-5"}}),
        LegacySensor("z17", legacy)};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;

    const SilentRun human = Run("human", {"--list"});
    EXPECT_EQ(*human.result.status, 0) << human.result.err;
    // Aligned: every column of a row begins where its heading does.
    std::istringstream lines(human.result.out);
    std::string header, row;
    ASSERT_TRUE(std::getline(lines, header));
    bool usbSeen = false;
    while (std::getline(lines, row)) {
        if (row.rfind(usb, 0) != 0)
            continue;
        usbSeen = true;
        for (const auto &[heading, cell] : std::vector<std::pair<std::string, std::string>>{
                 {"RESOURCE", usb}, {"CONNECTION", "USB"}, {"MODEL", "XLD-33"}, {"SERIAL", "xld"}, {"VERSION", "1.0.0"}})
            EXPECT_EQ(row.substr(header.find(heading), cell.size() + 1), cell + (heading == "VERSION" ? "" : " "))
                << heading << "\n" << header << "\n" << row;
    }
    EXPECT_TRUE(usbSeen) << human.result.out;
    EXPECT_NE(human.result.out.find(legacy), std::string::npos) << human.result.out;
    EXPECT_EQ(human.result.out.find("xlc2"), std::string::npos) << "network devices only with --network";
    EXPECT_EQ(human.result.out.find("PM-5"), std::string::npos) << "another maker's device is left out";

    const SilentRun js = Run("json", {"--list", "--network", "--json", "--target-version", "1.10"});
    EXPECT_EQ(*js.result.status, 0) << js.result.err;
    const auto objects = JsonLines(js.result.out);
    ASSERT_EQ(objects.size(), 3u) << js.result.out;
    EXPECT_EQ(objects[0], json({{"resource", usb}, {"connection", "USB"}, {"family", "XLD"}, {"model", "XLD-33"},
                              {"serial", "xld"}, {"version", "1.0.0"}, {"identity", "Quendel&Vastrom,XLD-33,xld,1.0.0"},
                              {"target_version", "1.10"}, {"current", false}}));
    EXPECT_EQ(objects[1]["resource"], "TCPIP0::" + Lan(1) + "::inst0::INSTR");
    EXPECT_EQ(objects[1]["connection"], "LAN (VISA)");
    EXPECT_EQ(objects[1]["current"], true) << "01.10 is version 1.10";
    EXPECT_EQ(objects[2]["resource"], legacy);
    EXPECT_EQ(objects[2]["connection"], "Legacy");
    EXPECT_EQ(objects[2]["family"], "XLA-Z");

    // One device by its resource: a legacy sensor, a LAN instrument the scan
    // would not list, and one that is not there.
    const SilentRun one = Run("one", {"--list", "-r", legacy, "--json"});
    EXPECT_EQ(*one.result.status, 0) << one.result.err;
    ASSERT_EQ(JsonLines(one.result.out).size(), 1u) << one.result.out;
    EXPECT_EQ(JsonLines(one.result.out)[0]["version"], "1.0.0");
    const SilentRun lan = Run("lan", {"--list", "-r", "TCPIP0::" + Lan(1) + "::inst0::INSTR"});
    EXPECT_EQ(*lan.result.status, 0) << lan.result.err;
    EXPECT_NE(lan.result.out.find("XLC2-18"), std::string::npos) << lan.result.out;
    const std::string missing = Usb(Serial(9));
    const SilentRun gone = Run("gone", {"--list", "-r", missing, "--json"});
    EXPECT_EQ(*gone.result.status, 254);
    ASSERT_EQ(JsonLines(gone.result.out).size(), 1u) << gone.result.out;
    EXPECT_EQ(JsonLines(gone.result.out)[0]["resource"], missing);
    EXPECT_TRUE(JsonLines(gone.result.out)[0].contains("error"));
    const SilentRun foreign = Run("foreign", {"--list", "-r", Usb(Serial(2))});
    EXPECT_EQ(*foreign.result.status, 254);
    EXPECT_EQ(foreign.result.out, "");
    EXPECT_NE(foreign.result.err.find("is not a supported device"), std::string::npos) << foreign.result.err;

    // Nothing was updated, nothing but identities were asked.
    for (const auto &event : lab.Events()) {
        if (event["event"] == "command") {
            EXPECT_EQ(event["text"], "*IDN?") << event.dump();
        }
    }
}

// Without a driver library the rest of the scan goes on, and says so.
TEST_P(FleetTest, ListSaysWhatCouldNotBeLoaded)
{
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", json::array({QuickDevice("xld", Usb(Serial(1)), "XLD-33")})}}, error))
        << error;
    // Only the VISA library is in reach: a folder with it alone.
    const std::string lib = dir / "visaonly";
    std::filesystem::create_directories(lib);
    std::filesystem::copy_file(InBuildTree("lib/libQvVisa.so"), lib + "/libQvVisa.so");
    std::vector<std::string> argv = {TindraProgram(), "--list"};
    Env env = lab.ToolEnv(Home("visaonly"));
    env["LD_LIBRARY_PATH"] = lib;
    if (GetParam() == Display::None)
        env = WithoutDisplay(env);
    const RunResult result = RunToEnd(argv, env, 60s);
    ASSERT_TRUE(result.status);
    EXPECT_EQ(*result.status, 0);
    EXPECT_NE(result.err.find("legacy sensor driver (libQvTsaLib.so) could not be loaded"), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find(Usb(Serial(1))), std::string::npos) << result.out;
}

// The version before anything is sent, and after the reboot: a device that
// runs the target version is left alone (only asked "*IDN?"), an old one is
// updated and must come back with it, --force sends all the same.
TEST_P(FleetTest, TargetVersionSkipsCurrentDevicesAndVerifiesTheOthers)
{
    // The file does not suit this model: it comes back with its old version,
    // while its report (a knob) claims success.
    const json stays = {{"status_report", "\"Firmware update to version 1.1.0\",\"Success\""}};
    const json devices = {QuickDevice("current", Usb(Serial(1)), "XLD-33", {{"firmware", "1.1.0"}}),
        QuickDevice("old", Usb(Serial(2)), "XLD-33"), QuickDevice("forced", Usb(Serial(3)), "XLD-33", {{"firmware", "1.1.0"}}),
        QuickDevice("stays", Usb(Serial(4)), "XLC2-18", stays)};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*", "1.1.0");

    std::vector<SilentRun> runs;
    for (const auto &[name, serial, extra] : std::vector<std::tuple<std::string, int, std::string>>{
             {"current", 1, ""}, {"old", 2, ""}, {"forced", 3, "--force"}, {"stays", 4, ""}}) {
        std::vector<std::string> args = {"-r", Usb(Serial(serial)), "-f", firmware, "--json", "--target-version",
            "01.1.0"};
        if (!extra.empty())
            args.push_back(extra);
        runs.push_back({name, args, Home(name), {}});
    }
    RunAll(runs);

    const auto end = [](const SilentRun &run) { return JsonLines(run.result.out).back(); };
    const SilentRun &current = runs[0];
    ASSERT_TRUE(current.result.status);
    EXPECT_EQ(*current.result.status, 17) << current.result.out;
    EXPECT_EQ(end(current)["skipped"], true);
    EXPECT_EQ(end(current)["version_before"], "1.1.0");
    EXPECT_EQ(end(current)["target_version"], "01.1.0");
    EXPECT_NE(end(current)["reason"].get<std::string>().find("runs version 1.1.0 already"), std::string::npos);
    for (const auto &event : lab.Events()) {
        if (event.value("device", "") == "current" && event["event"] == "command") {
            EXPECT_EQ(event["text"], "*IDN?") << "nothing but the identity was asked";
        }
    }

    for (const SilentRun *run : {&runs[1], &runs[2]}) {
        ASSERT_TRUE(run->result.status);
        EXPECT_EQ(*run->result.status, 0) << run->name << ": " << run->result.out;
        EXPECT_EQ(lab.EventsOf(run->name, "firmware_received").size(), 1u) << run->name;
        EXPECT_EQ(end(*run)["version_after"], "1.1.0") << run->name;
        EXPECT_FALSE(end(*run).contains("skipped")) << run->name;
    }
    EXPECT_EQ(end(runs[1])["version_before"], "1.0.0");

    const SilentRun &stayed = runs[3];
    ASSERT_TRUE(stayed.result.status);
    EXPECT_EQ(*stayed.result.status, 251) << stayed.result.out;
    EXPECT_EQ(end(stayed)["report"], json({"Firmware update to version 1.1.0", "Success"}));
    const std::string failure = "Update failed: " + Usb(Serial(4)) + " still runs 1.0.0";
    EXPECT_EQ(end(stayed)["status"], failure);
    EXPECT_EQ(end(stayed)["meaning"], failure);
    EXPECT_EQ(end(stayed)["version_after"], "1.0.0");

    // One history record each, with the outcome and what the device was before and after.
    const std::string sha = Sha256OfFile(firmware);
    for (const auto &[run, outcome, code, before, after] : std::vector<std::tuple<const SilentRun *, std::string, int,
             std::string, json>>{{&runs[0], "skipped", 17, "1.1.0", nullptr}, {&runs[1], "updated", 0, "1.0.0", "1.1.0"},
             {&runs[2], "updated", 0, "1.1.0", "1.1.0"}, {&runs[3], "failed", 251, "1.0.0", "1.0.0"}}) {
        const auto records = History(run->home);
        ASSERT_EQ(records.size(), 1u) << run->name;
        const json &r = records[0];
        EXPECT_EQ(r["outcome"], outcome) << run->name;
        EXPECT_EQ(r["code"], code) << run->name;
        EXPECT_EQ(r["resource"], Usb(Serial(static_cast<int>(run - &runs[0]) + 1))) << run->name;
        EXPECT_EQ(r["version_before"], before) << run->name;
        EXPECT_EQ(r["version_after"], after) << run->name;
        EXPECT_EQ(r["firmware"], "XLD-x_1.1.0.qvu");
        EXPECT_EQ(r["firmware_sha256"], sha);
        EXPECT_EQ(r["firmware_size"], std::filesystem::file_size(firmware));
        EXPECT_EQ(r["target_version"], "01.1.0");
        EXPECT_EQ(r["meaning"], end(*run)["meaning"]) << run->name;
        EXPECT_EQ(r["report"], end(*run)["report"]) << run->name;
        for (const char *key : {"start", "end", "host", "user", "identity_before"})
            EXPECT_TRUE(r[key].is_string() && !r[key].get<std::string>().empty()) << run->name << " " << key;
        EXPECT_TRUE(std::regex_match(r["start"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << r["start"];
    }
}

// A checksum file beside the firmware file: a matching file goes out, a
// damaged one or a checksum file that is no checksum is refused before
// anything is sent (253, with its own words).
TEST_P(FleetTest, ChecksumBesideTheFirmwareFile)
{
    const json devices = {QuickDevice("match", Usb(Serial(1)), "XLD-33"), QuickDevice("damaged", Usb(Serial(2)), "XLD-33"),
        QuickDevice("garbled", Usb(Serial(3)), "XLD-33")};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    std::vector<SilentRun> runs;
    for (const std::string name : {"match", "damaged", "garbled"}) {
        std::filesystem::create_directories(dir / name);
        const std::string file = MakeFirmware(dir / (name + "/XLD-x_1.1.0.qvu"), "XLD-*", "1.1.0");
        // As sha256sum writes it, in text mode and in binary mode.
        std::string sum = Sha256OfFile(file) + (name == "match" ? " *" : "  ") + "XLD-x_1.1.0.qvu\n";
        if (name == "garbled")
            sum = "not a checksum\n";
        WriteFile(file + ".sha256", sum);
        if (name == "damaged")
            std::ofstream(file, std::ios::app) << "one byte more";
        runs.push_back({name, {"-r", Usb(Serial(static_cast<int>(runs.size()) + 1)), "-f", file, "--json"}, Home(name), {}});
    }
    RunAll(runs);
    for (const auto &run : runs) {
        ASSERT_TRUE(run.result.status) << run.name;
        const json last = JsonLines(run.result.out).back();
        if (run.name == "match") {
            EXPECT_EQ(*run.result.status, 0) << run.result.out;
            EXPECT_EQ(lab.EventsOf(run.name, "firmware_received").size(), 1u);
            continue;
        }
        EXPECT_EQ(*run.result.status, 253) << run.name << ": " << run.result.out;
        EXPECT_EQ(lab.EventsOf(run.name, "firmware_received").size(), 0u) << run.name;
        EXPECT_EQ(lab.EventsOf(run.name, "command").size(), 1u) << run.name << ": only \"*IDN?\"";
        ASSERT_EQ(History(run.home).size(), 1u) << run.name;
        EXPECT_EQ(History(run.home)[0]["outcome"], "refused") << run.name;
        EXPECT_NE(last["meaning"].get<std::string>().find(
                      run.name == "damaged" ? "does not match its checksum file XLD-x_1.1.0.qvu.sha256"
                                            : "is not a SHA-256 checksum"),
            std::string::npos)
            << last.dump();
    }
}

// A sensor the legacy driver lists is updated through the driver's engine:
// 0 only when it comes back with the new version; the lab's corrupt sample
// fails with the engine's words.
TEST_P(FleetTest, SilentUpdateOfLegacySensors)
{
    const std::string good = "USB::0x3E71::0x00A1::" + std::to_string(Serial(1));
    const std::string corrupt = "USB::0x3E71::0x00A1::" + std::to_string(Serial(2));
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", {LegacySensor("good", good), LegacySensor("corrupt", corrupt)}}}, error))
        << error;
    std::vector<SilentRun> runs = {
        {"good", {"-r", good, "-f", InBuildTree("firmware/XLAZ17_1.1.0.xla"), "-x", dir / "good.txt", "--json"},
            Home("good"), {}},
        {"corrupt", {"-r", corrupt, "-f", InBuildTree("firmware/XLAZ17_1.2.0_corrupt.xla"), "-x", dir / "corrupt.txt",
                        "--json"},
            Home("corrupt"), {}},
    };
    RunAll(runs);

    ASSERT_TRUE(runs[0].result.status);
    EXPECT_EQ(*runs[0].result.status, 0) << runs[0].result.out;
    const json done = JsonLines(runs[0].result.out).back();
    EXPECT_EQ(done["status"], "Update done: " + good + " runs version 1.1.0");
    EXPECT_EQ(done["version_after"], "1.1.0");
    EXPECT_EQ(done["report"].size(), 1u) << "the engine's last text";
    EXPECT_EQ(ReadFile(dir / "good.txt"), done["report"][0].get<std::string>() + "\n");
    EXPECT_EQ(done["report_written"], true);
    ASSERT_EQ(lab.EventsOf("good", "legacy_update_opened").size(), 1u);
    ASSERT_EQ(History(runs[0].home).size(), 1u);
    EXPECT_EQ(History(runs[0].home)[0]["identity_after"], "Quendel&Vastrom,XLA-Z17,good,1.1.0");
    EXPECT_EQ(History(runs[1].home)[0]["outcome"], "failed");

    ASSERT_TRUE(runs[1].result.status);
    EXPECT_EQ(*runs[1].result.status, 251) << runs[1].result.out;
    const json failed = JsonLines(runs[1].result.out).back();
    const std::string words = "Update failed: " + corrupt + ": the firmware data are corrupt (checksum error); the "
                              "sensor keeps its firmware";
    EXPECT_EQ(failed["status"], words);
    EXPECT_EQ(failed["meaning"], words);
    EXPECT_FALSE(std::filesystem::exists(dir / "corrupt.txt"));
    EXPECT_EQ(failed["report_written"], false);
    // The engine's texts passed as the status of the progress lines.
    bool engineTextSeen = false;
    for (const json &line : JsonLines(runs[1].result.out))
        engineTextSeen = engineTextSeen || line["status"].get<std::string>().rfind("Error: the firmware data", 0) == 0;
    EXPECT_TRUE(engineTextSeen) << runs[1].result.out;
}

// The history survives what a run can go through: a run killed in the middle
// of its download leaves the earlier records as they were, a damaged line is
// skipped with a warning, and a state folder that cannot be made leaves the
// outcome and exit status as they are, saying why.
TEST_P(FleetTest, HistoryKeepsItsRecordsWhateverHappens)
{
    const json devices = {QuickDevice("quick", Usb(Serial(1)), "XLD-33"),
        QuickDevice("stuck", Usb(Serial(2)), "XLD-33", {{"stops_reading_after_bytes", 100000}})};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLD-x_1.1.0.qvu", "XLD-*", "1.1.0", 400000);
    const std::string home = Home("shared");

    std::vector<SilentRun> first = {{"first", {"-r", Usb(Serial(1)), "-f", firmware}, home, {}}};
    RunAll(first);
    ASSERT_EQ(*first[0].result.status, 0) << first[0].result.err;
    const std::string path = home + "/.local/state/tindra/history.jsonl";
    const std::string before = ReadFile(path);
    EXPECT_EQ(std::filesystem::status(home + "/.local/state/tindra").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    // Killed while the device takes the file.
    Env env = lab.ToolEnv(home);
    if (GetParam() == Display::None)
        env = WithoutDisplay(env);
    {
        Process killed({TindraProgram(), "-r", Usb(Serial(2)), "-f", firmware}, env);
        ASSERT_TRUE(lab.Log().WaitForState("stuck", "stopped_reading")) << killed.Stderr();
        killed.Signal(SIGKILL);
        killed.Wait(kHangLimit);
    }
    EXPECT_EQ(ReadFile(path), before) << "the earlier record is as it was";

    // A damaged line (a record cut short by hand) is skipped when read.
    WriteFile(path, before + "{\"start\":\"2026-");
    std::vector<SilentRun> after = {{"after", {"-r", Usb(Serial(1)), "-f", firmware}, home, {}}};
    RunAll(after);
    EXPECT_EQ(*after[0].result.status, 0);
    std::vector<SilentRun> reads = {{"json", {"--history", "--json", "--device", Usb(Serial(1)).substr(0, 4) + "x"}, home, {}},
        {"all", {"--history", "--json"}, home, {}}, {"human", {"--history", "--device", Usb(Serial(1))}, home, {}}};
    RunAll(reads);
    EXPECT_EQ(reads[0].result.out, "") << "another device has no records";
    const auto all = JsonLines(reads[1].result.out);
    ASSERT_EQ(all.size(), 2u) << reads[1].result.out;
    EXPECT_LE(all[0]["start"], all[1]["start"]) << "newest last";
    EXPECT_NE(reads[1].result.err.find("line 2 is damaged and skipped"), std::string::npos) << reads[1].result.err;
    EXPECT_EQ(*reads[2].result.status, 0);
    EXPECT_EQ(CountOf(reads[2].result.out, Usb(Serial(1))), 2) << reads[2].result.out;
    EXPECT_EQ(CountOf(reads[2].result.out, "updated"), 2) << reads[2].result.out;

    // A state folder that cannot be made (its parent is a file): the update is
    // not touched, the missing record is said.
    WriteFile(dir / "notafolder", "");
    env = lab.ToolEnv(Home("nostate"));
    env["XDG_STATE_HOME"] = dir / "notafolder/state";
    if (GetParam() == Display::None)
        env = WithoutDisplay(env);
    const RunResult unwritable =
        RunToEnd({TindraProgram(), "-r", Usb(Serial(1)), "-f", firmware, "--json"}, env, 120s);
    ASSERT_TRUE(unwritable.status);
    EXPECT_EQ(*unwritable.status, 0) << unwritable.err;
    EXPECT_EQ(JsonLines(unwritable.out).back()["code"], 0);
    EXPECT_NE(unwritable.err.find("tindra: the update history could not be written: "), std::string::npos)
        << unwritable.err;
}

// USB instruments through the kernel's usbtmc driver (the nodes made by
// qvsim-usbtmc), with our libtindra-visa.so alone: the inventory lists those
// that answer with their identities (sysfs values with and without a line
// feed), waits for one that never answers and goes on, and says of a node the
// user may not open what to do, never as if no device were there.
TEST_P(FleetTest, ListFindsUsbInstrumentsThroughTheKernelsDriver)
{
    const std::string xld = Usb(Serial(11)), bare = Usb(Serial(12)), mute = Usb(Serial(13)), locked = Usb(Serial(14));
    const json devices = {QuickDevice("xld", xld, "XLD-33"),
        QuickDevice("bare", bare, "XLD-33", {{"usbtmc_sysfs_line_feed", false}}),
        QuickDevice("mute", mute, "XLD-33", {{"goes_silent_at", "*IDN?"}}),
        QuickDevice("locked", locked, "XLD-33", {{"usbtmc_mode", "0600"}})};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    // Our library alone, where any user may load it; no lab VISA, no simulated bus.
    const std::string lib = dir / "usbtmc-lib";
    std::filesystem::create_directories(lib);
    std::filesystem::copy_file(LibraryPath("libtindra-visa.so"), lib + "/libtindra-visa.so");
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(lib.c_str(), 0755);
    auto list = [&](const std::string &name, std::vector<std::string> asUser) {
        const std::string home = Home(name);
        // Without root this fails, and so does setpriv (the user's run).
        if (::chown(home.c_str(), 65534, 65534) != 0)
            std::perror(home.c_str());
        Env env = lab.ToolEnv(home);
        env["LD_LIBRARY_PATH"] = lib;
        env["QVSIM_BUS"] = kUnset;
        if (GetParam() == Display::None)
            env = WithoutDisplay(env);
        std::vector<std::string> argv = {ProgramPath("qvsim-usbtmc"), "--lab", lab.Dir() + "/lab.json", "--bus",
            lab.Bus(), "--"};
        argv.insert(argv.end(), asUser.begin(), asUser.end());
        argv.insert(argv.end(), {TindraProgram(), "--list", "--json"});
        return RunToEnd(argv, env, 120s);
    };

    const RunResult asRoot = list("root", {});
    ASSERT_TRUE(asRoot.status) << asRoot.err;
    EXPECT_EQ(*asRoot.status, 0) << asRoot.err;
    std::map<std::string, std::string> identities;
    for (const json &object : JsonLines(asRoot.out))
        identities[object["resource"]] = object.value("identity", "");
    EXPECT_EQ(identities, (std::map<std::string, std::string>{{xld, "Quendel&Vastrom,XLD-33,xld,1.0.0"},
                              {bare, "Quendel&Vastrom,XLD-33,bare,1.0.0"}, {locked, "Quendel&Vastrom,XLD-33,locked,1.0.0"}}))
        << asRoot.out;
    EXPECT_EQ(lab.Log().Count("mute", "command"), 1) << "the mute device was asked, waited for, and passed by";

    const RunResult asUser = list("user", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    ASSERT_TRUE(asUser.status) << asUser.err;
    EXPECT_EQ(asUser.out.find(locked), std::string::npos) << asUser.out;
    EXPECT_NE(asUser.out.find(xld), std::string::npos) << "the others are listed: " << asUser.out;
    EXPECT_NE(asUser.err.find(locked), std::string::npos) << "the device that may not be opened is named";
    EXPECT_NE(asUser.err.find("udev"), std::string::npos) << "with what to do: " << asUser.err;
}

INSTANTIATE_TEST_SUITE_P(, FleetTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
