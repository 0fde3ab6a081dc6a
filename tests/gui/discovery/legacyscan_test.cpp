// The legacy driver's device list in a scan of the real window: which entries
// are legacy sensors, which are VISA devices, which stay out (simulated lab on
// its own bus; no network addresses).
#include "discoverylab.h"

#include <gtest/gtest.h>

namespace {

const char kLab[] = R"({"devices": [
  {"name": "usb-both", "kind": "USB", "resource": "USB0::0x3E71::0x0123::670201::INSTR",
   "model": "XLD-33", "serial": "670201", "firmware": "1.0.0", "legacy_list_type": "PWR-9"},
  {"name": "z17", "kind": "legacy", "resource": "USB::0x3E71::0x00A1::670101", "type": "XLA-Z17",
   "model": "XLA-Z17", "serial": "670101", "firmware": "1.0.0"},
  {"name": "z21-blank", "kind": "legacy", "resource": "USB::0x3E71::0x00A2::670102", "type": "XLA-Z21 ",
   "model": "XLA-Z21", "serial": "670102", "firmware": "1.0.0"},
  {"name": "z18-unusable", "kind": "legacy", "resource": "USB::0x3E71::0x00A4::670103", "type": "XLA-Z18",
   "model": "XLA-Z18", "serial": "670103", "firmware": "1.0.0", "usable": false},
  {"name": "xlac-queued", "kind": "legacy", "resource": "USB::0x3E71::0x00A5::670104", "type": "XLAC27-B1",
   "model": "XLAC27-B1", "serial": "670104", "firmware": "2.0.0",
   "results_before_answer": ["binary", "float_array", "long", "bitfield", "float"]},
  {"name": "hvk-slow", "kind": "legacy", "resource": "USB::0x3E71::0x00A6::670105", "type": "HVK-Z5",
   "model": "HVK-Z5", "serial": "670105", "firmware": "1.0.0", "answer_delay_ms": 3500},
  {"name": "gen1", "kind": "legacy", "resource": "USB::0x3E71::0x0002::670106", "type": "XLA",
   "model": "XLA", "serial": "670106", "firmware": "0.9"},
  {"name": "gen2", "kind": "legacy", "resource": "usb::0x3e71::0x008e::670107", "type": "XLA2",
   "model": "XLA2", "serial": "670107", "firmware": "0.9"},
  {"name": "own-prefix", "kind": "legacy", "resource": "QVXLA::USB::0x3E71::0x00A7::670108", "type": "XLA-Z105",
   "model": "XLA-Z105", "serial": "670108", "firmware": "1.0.0"}
]})";

class LegacyScanTest : public DiscoveryTest {
protected:
    void SetUp() override
    {
        DiscoveryTest::SetUp();
        StartLab(kLab);
        OpenWindowAndAwaitFirstScan();
        ASSERT_TRUE(m_dlg->Libraries().IsLegacyDriverOpen()) << "the stand-in legacy driver did not load";
    }
};

} // namespace

TEST_F(LegacyScanTest, TableTypesAreLegacySensorsAndEverythingElseIsAskedOverVisa)
{
    const std::vector<ListedDevice> expected = {
        // Listed by VISA first; the legacy list's entry of the same device adds nothing.
        {"USB0::0x3E71::0x0123::670201::INSTR", "Quendel&Vastrom,XLD-33,670201,1.0.0", CONN_VISA, "", ""},
        {"USB::0x3E71::0x00A1::670101", "Quendel&Vastrom,XLA-Z17,670101,1.0.0", CONN_LEGACYOLD, "", ""},
        {"USB::0x3E71::0x00A5::670104", "Quendel&Vastrom,XLAC27-B1,670104,2.0.0", CONN_LEGACYOLD, "", ""},
        {"USB::0x3E71::0x0002::670106", "Quendel&Vastrom,XLA,<Firmware Update>", CONN_LEGACYOLD, "", ""},
        {"usb::0x3e71::0x008e::670107", "Quendel&Vastrom,XLA2,<Firmware Update>", CONN_LEGACYOLD, "", ""},
    };
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(Selected(), expected[0].text);

    // The device on both lists was asked once by each pass, both times over VISA.
    EXPECT_EQ(CommandsSeen("usb-both", "*IDN?"), 2);
    // The first two sensor generations are opened but never asked.
    EXPECT_EQ(ConnectionsSeen("gen1"), 1);
    EXPECT_EQ(CommandsSeen("gen1", "*IDN?"), 0);
    EXPECT_EQ(CommandsSeen("gen2", "*IDN?"), 0);
    // A type with a trailing blank is no legacy type: the driver is not used for it.
    EXPECT_EQ(ConnectionsSeen("z21-blank"), 0);
    // An unusable entry makes no record at all.
    EXPECT_EQ(ConnectionsSeen("z18-unusable"), 0);
    EXPECT_FALSE(StatusShown("Found USB::0x3E71::0x00A4::670103"));
    // Asked, and refused: too slow, or the driver's own resource prefix.
    EXPECT_EQ(CommandsSeen("hvk-slow", "*IDN?"), 1);
    EXPECT_EQ(CommandsSeen("own-prefix", "*IDN?"), 1);
    for (const char *refused : {"USB::0x3E71::0x00A2::670102", "USB::0x3E71::0x00A6::670105",
             "QVXLA::USB::0x3E71::0x00A7::670108"})
        EXPECT_TRUE(StatusShown(wxString("Found ") + refused)) << refused;
}
