// The probes the update sequencer uses to watch a USB device leave the bus
// and come back, run by the window-free core against its own simulated bus.
#include "app/appcore.h"
#include "discovery/probes.h"
#include "base/logger.h"
#include "lab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <wx/event.h>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

const char kResource[] = "USB0::0x3E71::0x0123::670001::INSTR";

class VisaProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tool loads the library by its plain name; this makes that name the build's stand-in.
        ::dlopen(LibraryPath("libQvVisa.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        lab.UseFromThisProcess(); // the settings object stays in the scratch folder
        std::string error;
        ASSERT_TRUE(lab.Start({{"devices", {{{"name", "usb-xld"}, {"kind", "USB"}, {"resource", kResource},
            {"model", "XLD-33"}, {"serial", "670001"}, {"firmware", "1.0.0"}}}}}, error)) << error;
        core = std::make_unique<CAppCore>(&timerOwner, false, false, "", "", "");
        core->Libraries().CheckVisa();
        ASSERT_TRUE(core->Libraries().IsVisaAvailable());
    }
    void TearDown() override
    {
        core.reset();
        CWylLogger::Close();
    }
    int Connections() const { return lab.Log().Count("usb-xld", "connection_opened"); }

    ScratchDir dir;
    Lab lab{dir};
    wxEvtHandler timerOwner;
    std::unique_ptr<CAppCore> core;
};

} // namespace

TEST_F(VisaProbeTest, ADeviceIsThereWhileItIsOnTheBus)
{
    EXPECT_FALSE(core->ScanProbes().CanCommunicateWithVisaResource(kResource)) << "the resource manager is not open yet";
    EXPECT_EQ(Connections(), 0) << "nothing is tried without a resource manager";

    core->Libraries().OpenVisaResourceManager();
    ASSERT_NE(core->Libraries().DefaultRM(), 0u);
    EXPECT_TRUE(core->ScanProbes().HaveVisaResource(kResource));
    EXPECT_TRUE(core->ScanProbes().CanCommunicateWithVisaResource(kResource));
    EXPECT_TRUE(core->ScanProbes().HaveVisaResource("usb0::0x3e71::0x0123::670001::instr"));

    // A resource too long for the library's buffer is not there, even
    // though its first 255 bytes would name the device.
    const wxString padded = wxString(kResource) + wxString(' ', 300);
    EXPECT_FALSE(core->ScanProbes().HaveVisaResource(padded));
    EXPECT_FALSE(core->ScanProbes().CanCommunicateWithVisaResource(padded));
    EXPECT_FALSE(core->ScanProbes().HaveVisaResource("USB0::0x3E71::0x0123::999999::INSTR"));

    // The device leaves the bus, as it does while it reboots.
    lab.Stop();
    EXPECT_FALSE(core->ScanProbes().HaveVisaResource(kResource));
    EXPECT_FALSE(core->ScanProbes().CanCommunicateWithVisaResource(kResource));
}
