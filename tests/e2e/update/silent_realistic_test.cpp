// A silent update of devices as slow and unkind as real ones, by the real
// binary: it still succeeds over every transport. The test runs twice: with
// the suite's display and without one.
#include "silentrun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;
using namespace e2e;
using nlohmann::json;

// The lab's unkind defaults: a real sensor's transfer rate (a 2 MB image takes
// several seconds), a LAN device that goes silent while it reboots (its
// address takes no connection, open ones go dead), a VXI-11 device that
// takes only small writes, and an instrument that speaks HiSLIP alone (its
// return is seen on its HiSLIP port: it opens no 5025).
TEST_P(SilentUpdateTest, SuccessWithRealisticDevices)
{
    const json devices = {Device("slowusb", Usb(700020), "XLD-33"), Device("silentlan", Lan(20), "XLD-33"),
        Device("smallrecv", Lan(21), "XLC2-18", {{"vxi11_max_recv_size", 1024}}),
        Device("slowsocket", Lan(22), "XLC2-18"),
        Device("slowhislip", Lan(23), "XLD-33", {{"hislip", true}, {"vxi11", false}, {"scpi_raw", false}})};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLD-*,XLC2-*", "1.1.0", 2000000);

    std::vector<SilentRun> runs = {
        {"slowusb", {"-r", Usb(700020), "-f", firmware, "-x", dir / "slowusb.txt"}, Home("slowusb"), {}},
        {"silentlan", {"-r", "TCPIP0::" + Lan(20) + "::inst0::INSTR", "-f", firmware, "-x", dir / "silentlan.txt"},
            Home("silentlan"), {}},
        {"smallrecv", {"-r", "TCPIP0::" + Lan(21) + "::inst0::INSTR", "-f", firmware, "-x", dir / "smallrecv.txt"},
            Home("smallrecv"), {}},
        {"slowsocket", {"-r", "TCPIP0::" + Lan(22) + "::5025::SOCKET", "-f", firmware, "-x", dir / "slowsocket.txt"},
            Home("slowsocket"), {}},
        {"slowhislip", {"-r", "TCPIP0::" + Lan(23) + "::hislip0::INSTR", "-f", firmware, "-x", dir / "slowhislip.txt"},
            Home("slowhislip"), {}},
    };
    RunAll(runs);
    for (const auto &run : runs) {
        ASSERT_NO_FATAL_FAILURE(ExpectUpdatedTo110(run, lab, dir / (run.name + ".txt"), firmware));
        EXPECT_EQ(lab.EventsOf(run.name, "version_installed").size(), 1u) << run.name;
    }
    for (const char *device : {"silentlan", "slowhislip"}) {
        bool wentSilent = false;
        for (const auto &state : lab.EventsOf(device, "state"))
            wentSilent = wentSilent || state["state"] == "gone";
        EXPECT_TRUE(wentSilent) << device << " was followed through its silent reboot";
    }
}

INSTANTIATE_TEST_SUITE_P(, SilentUpdateTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
