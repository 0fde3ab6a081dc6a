// Selecting a device in the real window, with devices found by the real scan
// on the simulated lab: the identity is shown and the firmware file last used
// with the device comes back, or the firmware text is emptied.
#include "lab.h"
#include "persist/assoc.h"
#include "standins.h"
#include "window_fixture.h"

#include <filesystem>

using namespace testsupport;

namespace {

const std::string kDeviceA = "USB0::0x3E71::0x0123::100201::INSTR";
const std::string kDeviceB = "USB0::0x3E71::0x0123::100202::INSTR";
const std::string kDeviceC = "USB0::0x3E71::0x0123::100203::INSTR";

// USB devices only: no loopback addresses are taken.
std::string Lab()
{
    std::string devices;
    for (const std::string serial : {"100201", "100202", "100203"}) {
        if (!devices.empty())
            devices += ",";
        devices += R"({"name": "usb-)" + serial + R"(", "kind": "USB", "resource": "USB0::0x3E71::0x0123::)" + serial +
                   R"(::INSTR", "model": "XLD-33", "serial": ")" + serial + R"(", "firmware": "1.0.0"})";
    }
    return R"({"devices": [)" + devices + "]}";
}

class DeviceSelectionTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        testsupport::PreloadStandInLibraries();
        lab.UseFromThisProcess();
        std::string error;
        ASSERT_TRUE(lab.Start(nlohmann::json::parse(Lab()), error)) << error;
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        lab.Stop();
    }
    // Selects the entry with this text by keyboard, as a user would: the
    // choice takes the focus with a click (its list is closed again), then
    // Home and Down walk to the entry.
    void SelectDevice(const std::string &resource)
    {
        const int index = dlg->m_chDevice->FindString(resource, true);
        ASSERT_NE(index, wxNOT_FOUND) << resource;
        EXPECT_TRUE(SelectByClickAndKeys(dlg->m_chDevice, index));
        ASSERT_EQ(dlg->m_chDevice->GetSelection(), index);
    }

    testsupport::Lab lab{dir};
};

} // namespace

TEST_F(DeviceSelectionTest, SelectingADeviceBringsBackItsFirmwareOrEmptiesTheText)
{
    Start("FWFile00=/fw/a.qvu\nFWFile01=/fw/b.qvu\n"
          "LastDeviceFW00000=" + kDeviceA + "|/fw/a.qvu\n"
          "LastDeviceFW00001=" + kDeviceB + "|/fw/gone.qvu\n"
          "LastDeviceFW00002=\n");
    ASSERT_TRUE(dlg->Libraries().IsVisaAvailable()) << "the lab's VISA library was not found";
    // The scan runs 1.5 s after start-up.
    ASSERT_TRUE(PumpEventsUntil([&] { return dlg->m_chDevice->GetCount() == 3; }))
        << dlg->m_chDevice->GetCount() << " devices listed";

    SelectDevice(kDeviceA);
    EXPECT_NE(dlg->m_txtIdent->GetValue().Find("XLD-33"), wxNOT_FOUND) << dlg->m_txtIdent->GetValue();
    EXPECT_EQ(dlg->ConnectionKind().m_eConnection, CONN_VISA);
    EXPECT_EQ(dlg->m_cbFirmware->GetValue(), "/fw/a.qvu");

    // B's file is no longer in the history: the text is emptied and the pair left alone.
    SelectDevice(kDeviceB);
    EXPECT_EQ(dlg->m_cbFirmware->GetValue(), "");
    EXPECT_EQ(CAssoc::Inst()->GetFirmware(kDeviceB), "/fw/gone.qvu");

    // A file entered for B is B's from now on.
    TypeFirmware("/fw/c.qvu");
    EXPECT_EQ(CAssoc::Inst()->GetFirmware(kDeviceB), "/fw/c.qvu");

    // C has no file: a text typed but not entered goes too.
    TypeFirmware("/fw/typed.qvu", false);
    SelectDevice(kDeviceC);
    EXPECT_EQ(dlg->m_cbFirmware->GetValue(), "");
    EXPECT_EQ(CAssoc::Inst()->GetFirmware(kDeviceC), "");

    SelectDevice(kDeviceA);
    EXPECT_EQ(dlg->m_cbFirmware->GetValue(), "/fw/a.qvu");
    SelectDevice(kDeviceB);
    EXPECT_EQ(dlg->m_cbFirmware->GetValue(), "/fw/c.qvu");

    // A VISA device takes "*.qvu" files.
    files.answer = "";
    ASSERT_TRUE(ClickOn(dlg->m_btnFirmware));
    ASSERT_EQ(files.shown, 1);
    EXPECT_EQ(files.lastFilter, "Firmware files (*.qvu)|*.qvu|All files (*.*)|*.*");
    EXPECT_EQ(files.lastDefault, "/fw/c.qvu");

    // The pairs reach the settings file when the window closes.
    dlg->Close();
    ASSERT_TRUE(PumpEventsUntil([&] { return !window; }));
    const std::string text = ReadFile(SettingsPath());
    EXPECT_NE(text.find("LastDeviceFW00000=" + kDeviceA + "|/fw/a.qvu\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LastDeviceFW00001=" + kDeviceB + "|/fw/c.qvu\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LastDeviceFW00002=\n"), std::string::npos) << text;
}
