// What a fleet's scripts use, run by the real binary against a simulated
// lab: the inventory (--list), updates that know the version
// (--target-version, --force), the checksum beside a firmware file, silent
// runs for legacy sensors and the update history. Each test runs twice: with
// the suite's display and without one.
#include "silentrun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

INSTANTIATE_TEST_SUITE_P(, FleetTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
