// Updates that fail, each in a window and lab of its own (127.0.73.0/24):
// what the window tells, on which device, what the gauge shows, and that the
// text stays until the user acts.
#include "failure_window_fixture.h"

#include <filesystem>
#include <fstream>
#include <wx/checkbox.h>

namespace {

enum class FailureFile { Good, Large, Sparse, Damaged };
// How the window comes to list the device: the start-up scan (USB), a scan
// that includes the network (VISA over VXI-11 or HiSLIP), the manual add
// (raw socket).
enum class Via { Usb, Vxi11, Hislip, ByHand };

// An update that fails, each in a window and lab of its own.
struct FailedUpdate {
    const char *name;
    const char *device;
    Via via;
    FailureFile file;
    bool unplugged; // gone from the bus after it was listed
    const char *status;
    int retCode;
    bool thenSucceeds; // the user then updates the device with a good file
};

const std::vector<FailedUpdate> &FailedUpdates()
{
    static const std::vector<FailedUpdate> rows = {
        {"unplugged_after_it_was_listed", kUsbGone, Via::Usb, FailureFile::Good, true,
            "Update failed: USB0::0x3E71::0x0123::730001::INSTR could not be opened", RET_NO_CHANNEL, false},
        {"device_stops_taking_the_firmware", kUsbStuck, Via::Usb, FailureFile::Large, false,
            "Update failed: USB0::0x3E71::0x0123::730002::INSTR stopped taking the firmware", RET_UPDATE_FAILED, false},
        {"file_that_cannot_be_read_then_a_good_one", kUsbGood, Via::Usb, FailureFile::Sparse, false,
            "Update failed: the firmware file XLD-x_9.9.9.qvu could not be read", RET_UPDATE_FAILED, true},
        // The connection broken off half-way through the download, one row
        // per way to the device; the rest of the image may still fit into
        // the buffers on the way, so the write alone does not tell.
        {"drops_mid_transfer_usb", kUsbDrop, Via::Usb, FailureFile::Good, false,
            "Update failed: USB0::0x3E71::0x0123::730004::INSTR stopped taking the firmware", RET_UPDATE_FAILED, false},
        {"drops_mid_transfer_vxi11", kVxi11Drop, Via::Vxi11, FailureFile::Good, false,
            "Update failed: TCPIP0::127.0.73.2::inst0::INSTR stopped taking the firmware", RET_UPDATE_FAILED, false},
        {"drops_mid_transfer_added_by_hand", kRawDrop, Via::ByHand, FailureFile::Good, false,
            "Update failed: Network/LAN (127.0.73.3) stopped taking the firmware", RET_UPDATE_FAILED, false},
        {"fatal_error_mid_transfer_hislip", kHislipFatal, Via::Hislip, FailureFile::Good, false,
            "Update failed: TCPIP0::127.0.73.4::hislip0::INSTR stopped taking the firmware", RET_UPDATE_FAILED, false},
        // Refused before anything is sent; the device never sees it.
        {"file_that_does_not_match_its_checksum_then_a_good_one", kUsbGood, Via::Usb, FailureFile::Damaged, false,
            "Error: The firmware file XLD-x_1.1.0.qvu does not match its checksum file XLD-x_1.1.0.qvu.sha256: "
            "nothing was sent",
            RET_FIRMWARE_MISSING, true},
    };
    return rows;
}

class FailedUpdateTest : public FailureWindowTest, public testing::WithParamInterface<size_t> {};

} // namespace

TEST_P(FailedUpdateTest, SaysWhatFailedOnWhichDeviceAndTheTextStays)
{
    const FailedUpdate &c = FailedUpdates()[GetParam()];
    std::string file = firmware;
    if (c.file == FailureFile::Large) {
        file = e2e::MakeFirmware(dir / "XLD-x_1.2.0.qvu", "XLD-*", "1.2.0", kLargeImage);
    } else if (c.file == FailureFile::Sparse) {
        // Begins like an archive, but its 5 GiB (sparse) are more than a download can carry.
        file = dir / "XLD-x_9.9.9.qvu";
        WriteFile(file, "PK\x03\x04");
        std::filesystem::resize_file(file, 5ULL << 30);
    } else if (c.file == FailureFile::Damaged) {
        // The checksum file of the download, the file itself changed since.
        std::filesystem::create_directories(dir / "download");
        file = e2e::MakeFirmware(dir / "download/XLD-x_1.1.0.qvu", "XLD-*", "1.1.0");
        WriteFile(file + ".sha256", e2e::Sha256OfFile(file) + " *XLD-x_1.1.0.qvu\n");
        std::ofstream(file, std::ios::app) << "damaged";
    }
    if (c.via == Via::Vxi11 || c.via == Via::Hislip) {
        auto *network = dynamic_cast<wxCheckBox *>(wxWindow::FindWindowByLabel("Including VISA network devices", dlg));
        ASSERT_TRUE(network);
        ClickOn(network);
        ClickOn(FindButton("Rescan"));
    } else if (c.via == Via::ByHand) {
        AddByHand(kRawDropHost);
    }
    SelectDevice(c.device);
    TypeFirmware(file);
    if (c.unplugged)
        std::filesystem::remove(std::filesystem::path(dir / "bus") / "usb" / c.device);
    lab.Log().Forget();
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(GetProcessRetCode(), c.retCode);
    EXPECT_EQ(Count(gauge, 100), 0) << testing::PrintToString(gauge);
    // The flash wait's progress begins at 60.
    EXPECT_LT(*std::max_element(gauge.begin(), gauge.end()), 60)
        << "ended at the download, never waited for the flash: " << testing::PrintToString(gauge);
    EXPECT_EQ(gauge.back(), 0);
    EXPECT_TRUE(boxes.shown.empty());
    if (c.file == FailureFile::Damaged) {
        EXPECT_EQ(lab.EventsOf("good", "firmware_received").size(), 0u);
        EXPECT_EQ(lab.EventsOf("good", "connection_opened").size(), 0u) << "the device was never opened";
    }
    WaitForRescanToEnd();
    EXPECT_EQ(Status(), c.status) << "the failure stays through the rescan";
    if (!c.thenSucceeds)
        return;
    // The user acts: the next update starts afresh, and its success shows no failure.
    SelectDevice(c.device);
    TypeFirmware(firmware);
    PressUpdate();
    EXPECT_EQ(Count(WaitForUpdateEnd(), 100), 1) << "the full gauge, for one tick";
    EXPECT_EQ(Status(), std::string("Update done: ") + c.device) << "the outcome stays after the box";
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedUpdateTest, testing::Range<size_t>(0, FailedUpdates().size()),
    [](const testing::TestParamInfo<size_t> &info) { return std::string(FailedUpdates()[info.param].name); });
