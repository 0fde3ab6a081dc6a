// The rules by which the discovery decides what a device is and whether it is
// listed: family markers, fixed identities, legacy types, resource strings,
// the selection after a scan and when a scan must wait.
#include "base/ids.h"
#include "discovery/families.h"
#include "discovery/resourcerules.h"
#include "discovery/scanrules.h"
#include "update/updaterules.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

// A lower-cased identity matches no marker, and "XLC-18" is rejected while "XLC2-18" is accepted.
TEST(FamilyMarkers, OnlyIdentitiesWithAMarkerAreSupported)
{
    const struct {
        const char *identity;
        bool supported;
    } cases[] = {
        {"Quendel&Vastrom,XLD,1234,2.10", true},
        {"quendel&vastrom,xld,1234,2.10", false}, // markers are case-sensitive
        {"Quendel&Vastrom,XLC2-18,100103,1.0.0", true},
        {"Quendel&Vastrom,XLC-18,1,1.0", false}, // XLC alone is no family of ours
        {"Quendel&Vastrom,HVK-Z5,1,1.0", true},
        {"Quendel&Vastrom,XLB-40,1,2.0", true},
        {"Quendel&Vastrom,XLA33T,1,1.0", true},
        {"Other Instruments,PM-100,77,3.1", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasFamilyMarker(c.identity), c.supported) << c.identity;
}

// A matching USB resource or a COM port gets its identity without a query; COM ports get an empty
// one. On a miss the identity argument is left as it was.
TEST(FixedIdentities, FollowTheResourceWithoutAsking)
{
    const struct {
        const char *resource;
        bool fixed;
        const char *identity;
    } cases[] = {
        {"usb::0x3e71::0x0002::123456", true, "Quendel&Vastrom,XLA,<Firmware Update>"},
        {"USB::0x3E71::0x008E::777", true, "Quendel&Vastrom,XLA2,<Firmware Update>"},
        {"USB0::0X3E71::0X0002::123456", false, ""}, // a board number breaks the prefix
        {"USB::0x3E71::0x2::123456", false, ""},
        {"COM3", true, ""},
        {"com1", true, ""},
        {"TCPIP0::127.0.65.1::inst0::INSTR", false, ""},
    };
    for (const auto &c : cases) {
        wxString identity = "untouched";
        EXPECT_EQ(HasFixedIdentity(c.resource, identity), c.fixed) << c.resource;
        if (c.fixed)
            EXPECT_EQ(identity, c.identity) << c.resource;
        else
            EXPECT_EQ(identity, "untouched") << c.resource;
    }
}

// The group counts add up to 40, and regex_match needs the whole name to fit, so the groups never
// overlap. A trailing space, a lower-case name or an unlisted model is rejected.
TEST(LegacySensorTypes, FortyNamesInTheirGroupsAndNothingElse)
{
    const auto &types = LegacySensorTypes();
    ASSERT_EQ(types.size(), 40u);
    std::set<wxString> unique(types.begin(), types.end());
    EXPECT_EQ(unique.size(), 40u);

    const struct {
        const char *pattern;
        int count;
    } groups[] = {
        {R"(XLA-Z\d\d)", 26}, {R"(XLA-Z\d\d\d)", 2}, {R"(XLAC\d\d)", 4}, {R"(XLAC\d\d-B1)", 4},
        {R"(HVK-Z\d)", 1},    {R"(HVK-Z\d\d)", 1},   {R"(XLA)", 1},      {R"(XLA2)", 1},
    };
    for (const auto &group : groups) {
        const std::regex re(group.pattern);
        int count = 0;
        for (const wxString &type : types)
            count += std::regex_match(type.ToStdString(), re) ? 1 : 0;
        EXPECT_EQ(count, group.count) << group.pattern;
    }
    // Each XLAC model comes with and without "-B1".
    for (const wxString &type : types)
        if (type.StartsWith("XLAC") && !type.EndsWith("-B1")) {
            EXPECT_TRUE(IsLegacySensorType(type + "-B1")) << type;
        }

    // The names the simulated legacy driver reports for its sensors.
    for (const char *type : {"XLA-Z17", "XLA-Z21", "XLA-Z105", "XLAC27", "XLAC27-B1", "HVK-Z5", "HVK-Z12", "XLA", "XLA2"})
        EXPECT_TRUE(IsLegacySensorType(type)) << type;
    for (const char *type : {"XLA-Z17 ", " XLA", "xla-z17", "", "XLA-Z1", "XLD-33", "XLA3"})
        EXPECT_FALSE(IsLegacySensorType(type)) << '"' << type << '"';
}

// The strings are compared only after upper-casing; decimal and hex IDs, a missing board number or
// a missing "::INSTR" all count as different devices.
TEST(ResourceStrings, SameDeviceOnlyWhenEqualUpperCased)
{
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"usb0::0x3e71::0x0123::100001::instr", "USB0::0X3E71::0X0123::100001::INSTR", true},
        {"USB0::15985::291::100001::INSTR", "USB0::0x3E71::0x0123::100001::INSTR", false},
        {"USB0::0x3E71::0x0123::100001::INSTR", "USB::0x3E71::0x0123::100001::INSTR", false},
        {"USB0::0x3E71::0x0123::100001::INSTR", "USB0::0x3E71::0x0123::100001", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsSameResource(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// "SOCKET" and the "QVXLA::" prefix must match case for case, yet the lower-case hex product ID is
// still excluded.
TEST(ResourceStrings, TheScanLeavesSocketsLegacyResourcesAndProduct001BUnasked)
{
    const struct {
        const char *resource;
        bool excluded;
    } cases[] = {
        {"TCPIP0::192.168.1.20::5025::SOCKET", true},
        {"TCPIP0::192.168.1.20::inst0::INSTR", false},
        {"TCPIP0::host:5025:x::INSTR", true},
        {"QVXLA::USB::0x3E71::0x0042::1", true},
        {"qvxla::USB::0x3E71::0x0042::1", false}, // the prefix is case-sensitive
        {"USB0::0x3e71::0x001b::5::INSTR", true},
        {"USB0::0x3E71::0x0123::5::INSTR", false},
        {"TCPIP0::10.0.0.1::socket", false}, // "SOCKET" is case-sensitive
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsExcludedFromIdentification(c.resource), c.excluded) << c.resource;
    EXPECT_TRUE(HasLegacyDriverPrefix("QVXLA::x"));
    EXPECT_FALSE(HasLegacyDriverPrefix("qvxla::x"));
}

// ResourceToOpen takes the text after "Network/LAN (" up to ')' or the end; a bare "Network/LAN"
// gives "". Any other text, even the prefix in another case, is returned unchanged.
TEST(ResourceStrings, HandAddedEntriesStandForTheirHost)
{
    EXPECT_EQ(NetworkLanEntryText("dev1.local"), "Network/LAN (dev1.local)");
    EXPECT_EQ(VisaInstrResourceForAddress("127.0.65.4"), "TCPIP0::127.0.65.4::inst0::INSTR");
    const struct {
        const char *listed, *open;
    } cases[] = {
        {"Network/LAN (10.0.0.7)", "10.0.0.7"},
        {"Network/LAN (dev1.local) extra", "dev1.local"},
        {"Network/LAN (unclosed", "unclosed"},
        {"Network/LAN", ""},
        {"network/lan (10.0.0.7)", "network/lan (10.0.0.7)"}, // only the exact prefix is ours
        {"USB0::0x3E71::0x0123::1::INSTR", "USB0::0x3E71::0x0123::1::INSTR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResourceToOpen(c.listed), c.open) << c.listed;

    for (const char *name : {"", "INSTRUMENT-7", "my-Instrument.lan"})
        EXPECT_FALSE(IsUsableReverseName(name)) << name;
    EXPECT_TRUE(IsUsableReverseName("dev1.lab"));
}

// HiSLIP without ",port" gives 4880; a port of 0 or above 65535 gives 0. VXI-11 resources (inst,
// gpib) use 111, and a SOCKET its own port. Anything that is not a TCPIP resource gives 0.
TEST(ResourceStrings, TheRebootPollAsksTheResourcesOwnPort)
{
    const struct {
        const char *resource;
        unsigned short port;
    } cases[] = {
        {"TCPIP0::10.0.0.7::hislip0::INSTR", 4880},
        {"tcpip::dev1.local::HiSLIP2,4999", 4999},
        {"TCPIP0::10.0.0.7::hislip0,0::INSTR", 0},
        {"TCPIP0::10.0.0.7::hislip0,70000::INSTR", 0},
        {"TCPIP0::10.0.0.7::inst0::INSTR", 111},
        {"TCPIP::10.0.0.7::gpib0,3", 111},
        {"TCPIP0::10.0.0.7::5025::SOCKET", 5025},
        {"TCPIP0::10.0.0.7::x::SOCKET", 0},
        {"USB0::0x3E71::0x0123::1::INSTR", 0},
        {"Network/LAN (10.0.0.7)", 0},
        {"10.0.0.7", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanResourcePort(c.resource), c.port) << c.resource;
}

TEST(ScanListing, OneInstrumentOnceByItsBestProtocol)
{
    const wxString idn = "Quendel&Vastrom,XLC2-18,1,1.0.0";
    const std::vector<wxString> resources = {
        "TCPIP0::10.0.0.7::5025::SOCKET", "TCPIP0::10.0.0.7::inst0::INSTR", "tcpip0::10.0.0.7::HISLIP0::INSTR",
        "TCPIP0::10.0.0.8::inst0::INSTR", "TCPIP0::10.0.0.8::hislip0::INSTR", // the HiSLIP one did not answer
        "TCPIP0::10.0.0.9::inst0::INSTR", "TCPIP0::10.0.0.9::hislip0::INSTR", // two instruments behind one host
        "USB0::0x3E71::0x0123::1::INSTR",                                      // same identity, not on the LAN
        "TCPIP0::10.0.0.10::inst0::INSTR", "TCPIP0::10.0.0.10::inst1::INSTR", // alike: the first found
    };
    const std::vector<wxString> identities = {idn, idn, idn, idn, "", idn, "Quendel&Vastrom,XLD-33,2,1.0.0", idn,
                                              idn, idn};
    EXPECT_EQ(ListedOncePerInstrument(resources, identities),
              (std::vector<bool>{false, false, true, true, true, true, true, true, true, false}));
}

// Entries are matched ignoring case. A non-empty previous entry that has gone selects 0 and skips
// the remembered one. An empty list gives wxNOT_FOUND.
TEST(ScanSelection, PreviousThenRememberedThenFirst)
{
    wxArrayString entries;
    entries.Add("USB0::0x3E71::0x0123::1::INSTR");
    entries.Add("Network/LAN (dev1.local)");
    entries.Add("TCPIP0::127.0.65.1::inst0::INSTR");
    const struct {
        const char *previous, *remembered;
        int selected;
    } cases[] = {
        {"network/lan (DEV1.local)", "TCPIP0::127.0.65.1::inst0::INSTR", 1},
        {"", "tcpip0::127.0.65.1::INST0::INSTR", 2},
        {"gone", "TCPIP0::127.0.65.1::inst0::INSTR", 0}, // the previous one is gone: no fallback to the remembered
        {"", "gone", 0},
        {"", "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EntryToSelectAfterScan(entries, c.previous, c.remembered), c.selected)
            << c.previous << " / " << c.remembered;
    EXPECT_EQ(EntryToSelectAfterScan(wxArrayString(), "x", "y"), wxNOT_FOUND);
}

// Every state value up to 31 is checked, so any state added inside or outside the update's span is
// covered.
TEST(ScanDeferral, WaitsFromStartToFinishOfAnUpdate)
{
    for (int state = ST_UPD_UNDEF; state <= 31; ++state)
        EXPECT_EQ(ScanMustWaitForUpdate(static_cast<tag_eStateUpd>(state)),
            state >= ST_UPD_START && state <= ST_UPD_FINISH)
            << state;

    constexpr int kButton = -31999;
    const struct {
        int waiting, asked, merged;
    } cases[] = {
        {ID_RESCAN_NETWORK, ID_AUTOSCAN, ID_RESCAN_NETWORK},
        {ID_AUTOSCAN, ID_RESCAN_NETWORK, ID_RESCAN_NETWORK},
        {ID_RESCAN, ID_AUTOSCAN, ID_RESCAN},
        {ID_RESCAN, ID_RESCAN_NETWORK, ID_RESCAN_NETWORK},
        {kButton, ID_AUTOSCAN, ID_AUTOSCAN},
        {ID_AUTOSCAN, kButton, kButton},
    };
    // A network rescan beats the other two and a rescan beats an autoscan; with an unknown ID on
    // either side, the asked request wins.
    for (const auto &c : cases)
        EXPECT_EQ(MergeScanRequests(c.waiting, c.asked), c.merged) << c.waiting << " + " << c.asked;
}
