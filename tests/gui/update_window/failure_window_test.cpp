// Updates that fail, each in a window and lab of its own (127.0.73.0/24):
// what the window tells, on which device, what the gauge shows, and that the
// text stays until the user acts.
#include "failure_window_fixture.h"

#include <filesystem>

namespace {

enum class FailureFile { Good, Large, Sparse };

// An update that fails, each in a window and lab of its own.
struct FailedUpdate {
    const char *name;
    const char *device;
    FailureFile file;
    bool unplugged; // gone from the bus after it was listed
    const char *status;
    int retCode;
    bool thenSucceeds; // the user then updates the device with a good file
};

const std::vector<FailedUpdate> &FailedUpdates()
{
    static const std::vector<FailedUpdate> rows = {
        {"unplugged_after_it_was_listed", kUsbGone, FailureFile::Good, true,
            "Update failed: USB0::0x3E71::0x0123::730001::INSTR could not be opened", RET_NO_CHANNEL, false},
        {"device_stops_taking_the_firmware", kUsbStuck, FailureFile::Large, false,
            "Update failed: USB0::0x3E71::0x0123::730002::INSTR stopped taking the firmware", RET_UPDATE_FAILED, false},
        {"file_that_cannot_be_read_then_a_good_one", kUsbGood, FailureFile::Sparse, false,
            "Update failed: the firmware file XLD-x_9.9.9.qvu could not be read", RET_UPDATE_FAILED, true},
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
    }
    SelectDevice(c.device);
    TypeFirmware(file);
    if (c.unplugged)
        std::filesystem::remove(std::filesystem::path(dir / "bus") / "usb" / c.device);
    PressUpdate();
    const std::vector<int> gauge = WaitForUpdateEnd();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(GetProcessRetCode(), c.retCode);
    EXPECT_EQ(Count(gauge, 100), 0) << testing::PrintToString(gauge);
    EXPECT_EQ(gauge.back(), 0);
    EXPECT_TRUE(boxes.shown.empty());
    WaitForRescanToEnd();
    EXPECT_EQ(Status(), c.status) << "the failure stays through the rescan";
    if (!c.thenSucceeds)
        return;
    // The user acts: the next update starts afresh, and its success shows no failure.
    SelectDevice(c.device);
    TypeFirmware(firmware);
    PressUpdate();
    EXPECT_EQ(Count(WaitForUpdateEnd(), 100), 1) << "the full gauge, for one tick";
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedUpdateTest, testing::Range<size_t>(0, FailedUpdates().size()),
    [](const testing::TestParamInfo<size_t> &info) { return std::string(FailedUpdates()[info.param].name); });
