// Updates that fail, seen in the real main window with real mouse and key
// events, against a simulated lab of their own on 127.0.73.0/24.
#pragma once

#include "update_window_fixture.h"

#include <algorithm>

inline constexpr const char *kStallHost = "127.0.73.1";
inline constexpr const char *kUsbGone = "USB0::0x3E71::0x0123::730001::INSTR";
inline constexpr const char *kUsbStuck = "USB0::0x3E71::0x0123::730002::INSTR";
inline constexpr const char *kUsbGood = "USB0::0x3E71::0x0123::730003::INSTR";
// Devices that break the connection off half-way through the download, one
// per way the window reaches a device.
inline constexpr const char *kUsbDrop = "USB0::0x3E71::0x0123::730004::INSTR";
inline constexpr const char *kVxi11Drop = "TCPIP0::127.0.73.2::inst0::INSTR";
inline constexpr const char *kRawDropHost = "127.0.73.3";
inline constexpr const char *kRawDrop = "Network/LAN (127.0.73.3)";
// A server that ends the session with a FatalError half-way through the
// download, on an instrument that speaks HiSLIP alone.
inline constexpr const char *kHislipFatal = "TCPIP0::127.0.73.4::hislip0::INSTR";
// A device that stops reading after 1 MB of an 8 MB image: more than the
// socket buffers on both sides can take, so the tool's writes must wait.
inline constexpr long long kStopsReadingAfter = 1000000;
inline constexpr size_t kLargeImage = 8000000;

class FailureWindowTest : public UpdateWindowTest {
protected:
    FailureWindowTest()
    {
        labDevices = {
            {{"name", "stall"}, {"kind", "LAN"}, {"address", kStallHost}, {"model", "XLD-33"}, {"serial", "730000"},
                {"firmware", "1.0.0"}, {"transfer_rate_bytes_per_s", 0},
                {"stops_reading_after_bytes", kStopsReadingAfter}},
            UsbDevice("gone", kUsbGone, "XLD-33"),
            UsbDevice("stuck", kUsbStuck, "XLD-33",
                {{"transfer_rate_bytes_per_s", 0}, {"stops_reading_after_bytes", kStopsReadingAfter}}),
            // Quick to take and flash (a second): its tests wait for the tool's own steps.
            UsbDevice("good", kUsbGood, "XLD-33", {{"transfer_rate_bytes_per_s", 0}, {"flash_time_ms", 1000}}),
            UsbDevice("drop-usb", kUsbDrop, "XLD-33", {{"drop_mid_transfer", true}}),
            {{"name", "drop-vxi11"}, {"kind", "LAN"}, {"address", "127.0.73.2"}, {"discoverable", true},
                {"model", "XLD-33"}, {"serial", "730005"}, {"firmware", "1.0.0"}, {"drop_mid_transfer", true}},
            {{"name", "drop-raw"}, {"kind", "LAN"}, {"address", kRawDropHost}, {"model", "XLD-33"},
                {"serial", "730006"}, {"firmware", "1.0.0"}, {"drop_mid_transfer", true}},
            {{"name", "fatal-hislip"}, {"kind", "LAN"}, {"address", "127.0.73.4"}, {"discoverable", true},
                {"model", "XLD-33"}, {"serial", "730007"}, {"firmware", "1.0.0"}, {"hislip", true}, {"vxi11", false},
                {"scpi_raw", false}, {"hislip_fatal_mid_transfer", true}},
        };
    }
    std::string Status() const { return dlg->GetStatusBar()->GetStatusText(0).ToStdString(); }
    // The rescan 1.5 s after an update; it runs whole within its event.
    void WaitForRescanToEnd()
    {
        EXPECT_TRUE(AwaitRescanAfterUpdate()) << "no rescan after the update";
        EXPECT_TRUE(updateButton->IsEnabled());
    }
    static int Count(const std::vector<int> &values, int value)
    {
        return static_cast<int>(std::count(values.begin(), values.end(), value));
    }
};
