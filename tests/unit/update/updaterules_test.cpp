// The sequencer's rules that need no device.
#include "base/retcodes.h"
#include "update/fwustate.h"
#include "update/updaterules.h"

#include <gtest/gtest.h>

// Each row gives an identity and the flash and ready times FamilyTimesFor must return. A marker is
// found anywhere in the text and is case-sensitive, so lower-case "xld-33" gets the default pair
// 260000/65000. Text that holds both markers gets the XLB pair because XLB is checked before XLD.
TEST(UpdateRules, FamilyTimesByFirstMarkerFound)
{
    const struct {
        const char *identity;
        int64_t flash, ready;
    } cases[] = {
        {"Quendel&Vastrom,XLB-40,1,2.0.0", 300000, 40000},
        {"Quendel&Vastrom,XLC2-18,1,1.0.0", 130000, 10000},
        {"Quendel&Vastrom,XLD-33,1,1.0.0", 130000, 10000},
        {"Quendel&Vastrom,XLA33T,1,1.0.0", 260000, 65000},
        {"Quendel&Vastrom,xld-33,1,1.0.0", 260000, 65000}, // case-sensitive
        {"XLD and XLB", 300000, 40000},                    // "XLB" is looked for first
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FamilyTimesFor(c.identity).flashMs, c.flash) << c.identity;
        EXPECT_EQ(FamilyTimesFor(c.identity).readyMs, c.ready) << c.identity;
    }
}

// The block is a tenth of the first argument, capped by the second. For example, 1000005/10 is
// 100000, but the cap of 5 gives 5. With fewer than ten bytes the tenth would be 0, so the whole
// amount goes in one block instead.
TEST(UpdateRules, RawBlocksAreTenthsOfTheMessage)
{
    EXPECT_EQ(RawBlockSize(1000000, 1000000), 100000u);
    EXPECT_EQ(RawBlockSize(1000005, 5), 5u);
    EXPECT_EQ(RawBlockSize(9, 9), 9u) << "below ten bytes: all at once";
    EXPECT_EQ(RawBlockSize(10, 10), 1u);
}

// The first argument is the time left and the second the phase's full time, so each ramp rises as
// time runs out and truncates. With 1 of 130000 left, flash gives 60 + 10·129999/130000 = 69.99,
// shown as 69. The ready text gains up to 40 dots, 20 at half time.
TEST(UpdateRules, ProgressRampsOfTheWaitingPhases)
{
    EXPECT_EQ(FlashProgress(130000, 130000), 60);
    EXPECT_EQ(FlashProgress(65000, 130000), 65);
    EXPECT_EQ(FlashProgress(1, 130000), 69);
    EXPECT_EQ(FlashProgress(0, 130000), 70);
    EXPECT_EQ(RebootProgress(130000, 130000), 70);
    EXPECT_EQ(RebootProgress(1000, 130000), 94);
    EXPECT_EQ(ReadyProgress(10000, 10000), 95);
    EXPECT_EQ(ReadyProgress(0, 10000), 99);
    EXPECT_EQ(ReadyStatusText(10000, 10000), "Waiting for device to become ready ...");
    EXPECT_EQ(ReadyStatusText(5000, 10000), "Waiting for device to become ready ..." + std::string(20, '.'));
    EXPECT_EQ(ReadyStatusText(0, 10000), "Waiting for device to become ready ..." + std::string(40, '.'));
}

// The host comes from the second "::" field of a TCPIP resource, or from the text after "(" up to
// ")" or the end. A USB resource has no host and gives an empty string.
TEST(UpdateRules, PingHostOfNetworkResources)
{
    EXPECT_EQ(PingHostFromResource("TCPIP0::192.168.1.20::inst0::INSTR"), "192.168.1.20");
    EXPECT_EQ(PingHostFromResource("TCPIP0::127.0.70.1::5025::SOCKET"), "127.0.70.1");
    EXPECT_EQ(PingHostFromResource("Network/LAN (10.0.0.7)"), "10.0.0.7");
    EXPECT_EQ(PingHostFromResource("Network/LAN (lab-pc"), "lab-pc");
    EXPECT_EQ(PingHostFromResource("USB0::0x3E71::0x0123::1::INSTR"), "");
}

// Only the full phrases count as tolerated, wherever they appear in the answer. A bare "Fail safe"
// or any other error text is not tolerated.
TEST(UpdateRules, ToleratedErrorsOfTheLegacyModeCheck)
{
    EXPECT_TRUE(IsToleratedLegacyCheckError("Settings conflict;Fail safe mode active\n"));
    EXPECT_TRUE(IsToleratedLegacyCheckError("no suitable measurement"));
    EXPECT_FALSE(IsToleratedLegacyCheckError("Fail safe"));
    EXPECT_FALSE(IsToleratedLegacyCheckError("Undefined header; legacy mode\n"));
}

// Quotes are stripped, each quoted part becomes its own line, and trailing blanks and line ends
// are cut. An empty or blank answer turns into the fixed fallback sentence.
TEST(UpdateRules, StatusReportCleanUp)
{
    const struct {
        const char *answer, *report;
    } cases[] = {
        {"\"Firmware update to version 1.1.0\",\"Success\"\n\n", "Firmware update to version 1.1.0\nSuccess"},
        {"\"Success\"\n", "Success"},
        {"\"\"\"Three quotes\"\"\n", "Three quotes"},
        {"", "Unable to read the status of Firmware Update"},
        {"  \n", "Unable to read the status of Firmware Update"},
        {"plain words \r\n", "plain words"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanStatusReport(c.answer), c.report) << c.answer;
}

// "Success" yields RET_SUCCESS unless a model mismatch line is also present, which wins. Text that
// is not recognised, including lower-case "success", returns the second argument unchanged.
TEST(UpdateRules, ReturnCodeFromTheReport)
{
    EXPECT_EQ(RetCodeForReport("Firmware update to version 1.1.0\nSuccess", RET_UPDATE_FAILED), RET_SUCCESS);
    EXPECT_EQ(RetCodeForReport("Success\nModel mismatch: XLD-33!", RET_UPDATE_FAILED), RET_MISMATCH);
    EXPECT_EQ(RetCodeForReport("Firmware update failed!", RET_UPDATE_FAILED), RET_UPDATE_FAILED);
    EXPECT_EQ(RetCodeForReport("success", RET_NO_CHANNEL), RET_NO_CHANNEL);
}

// Numbers without a name print as the hex of their unsigned 32-bit value, so -2 shows as
// 0xfffffffe and 10 as 0xa.
TEST(UpdateRules, StateNamesInTheLog)
{
    EXPECT_EQ(StateUpdName(-1), "ST_UPD_UNDEF");
    EXPECT_EQ(StateUpdName(0), "ST_UPD_IDLE");
    EXPECT_EQ(StateUpdName(9), "ST_UPD_UPAGAIN");
    EXPECT_EQ(StateUpdName(10), "ST_UPD_???? ( 0xa )");
    EXPECT_EQ(StateUpdName(13), "ST_UPD_FINISH");
    EXPECT_EQ(StateUpdName(31), "ST_UPD_SERIAL_CLOSE");
    EXPECT_EQ(StateUpdName(32), "ST_UPD_???? ( 0x20 )");
    EXPECT_EQ(StateUpdName(-2), "ST_UPD_???? ( 0xfffffffe )");
}

// Unknown numbers get the same hex form as the sequencer's names, here inside the legacy "Unknow"
// text.
TEST(UpdateRules, LegacyEngineStateTexts)
{
    EXPECT_EQ(GetFWUStateText(0), "FWUST_IDLE: Idle -- Nothing to do");
    EXPECT_EQ(GetFWUStateText(2), "FWUST_OPENDEV: Opening \"normal\" XLA sensor");
    EXPECT_EQ(GetFWUStateText(18), "FWUST_DORESET: send a VRT_RESET_ALL");
    EXPECT_EQ(GetFWUStateText(19), "FWUST_???: Unknow ( 0x13 )");
    EXPECT_EQ(GetFWUStateText(21), "FWUST_CLEANUP: clean up and goto IDLE");
    EXPECT_EQ(GetFWUStateText(22), "FWUST_???: Unknow ( 0x16 )");
    EXPECT_EQ(GetFWUStateText(-1), "FWUST_???: Unknow ( 0xffffffff )");
}

// The version is a dotted group of at least two numeric parts after an underscore. Text after that
// group, such as "_corrupt", is ignored. No underscore, a single part, an empty part or a leading
// dot all give an empty version.
TEST(UpdateRules, VersionAFirmwareNameTellsAndWhetherTheSensorRunsIt)
{
    const struct {
        const char *file, *version;
    } names[] = {
        {"XLAZ17_1.1.0.xla", "1.1.0"}, {"XLAxQ_02.10.qvu", "02.10"}, {"XLA_A_3.0.xla", "3.0"},
        {"XLAZ17.xla", ""}, {"XLAZ17_latest.xla", ""}, {"XLAZ17_1.xla", ""}, {"XLAZ17_1..2.xla", ""},
        {"XLAZ17_.1.xla", ""}, {"XLAZ17_1.2.0_corrupt.xla", "1.2.0"}, {"1.2.xla", ""},
    };
    for (const auto &n : names)
        EXPECT_EQ(VersionFromFirmwareName(n.file), n.version) << n.file;

    // IdentityVersion takes the fourth comma field of the identity. SameVersion then matches
    // "2.10" with "02.10" but not "1.1" with "1.1.0". An identity without a fourth field, or an
    // empty version, never matches.
    const struct {
        const char *identity, *version;
        bool runs;
    } ids[] = {
        {"Quendel&Vastrom,XLA-Z17,100234,1.1.0", "1.1.0", true},
        {"Quendel&Vastrom,XLA-Z17,100234,2.10", "02.10", true},
        {"Quendel&Vastrom,XLA-Z17,100234,1.0.0", "1.1.0", false},
        {"Quendel&Vastrom,XLA-Z17,100234,1.1", "1.1.0", false},
        {"Quendel&Vastrom,XLA,<Firmware Update>", "1.1.0", false},
        {"", "1.1.0", false},
        {"Quendel&Vastrom,XLA-Z17,100234,1.1.0", "", false},
    };
    for (const auto &i : ids)
        EXPECT_EQ(SameVersion(IdentityVersion(i.identity), i.version), i.runs) << i.identity << " / " << i.version;
}

// --target-version: numbers between dots compare as numbers, any other text as text.
TEST(UpdateRules, TargetVersionComparison)
{
    // Each row is checked in both argument orders. Leading zeros and surrounding blanks don't
    // matter, even in a part too long for a 64-bit integer. Text parts such as "rc1" compare
    // case-sensitively. A doubled dot differs from a single one, and two empty strings are the
    // same.
    const struct {
        const char *a, *b;
        bool same;
    } rows[] = {
        {"1.10", "01.10", true}, {"1.10", "1.1", false}, {"1.1", "1.1.0", false}, {" 2.0 ", "2.0", true},
        {"007", "7", true}, {"0.0", "00.000", true}, {"123456789012345678901.1", "123456789012345678901.01", true},
        {"1.1.0-rc1", "1.1.0-rc1", true}, {"1.1.0-rc1", "1.1.0-RC1", false}, {"1.1.0-rc1", "1.1.0", false},
        {"1..2", "1.2", false}, {"", "", true}, {"", "1.0", false},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(SameVersion(r.a, r.b), r.same) << r.a << " / " << r.b;
        EXPECT_EQ(SameVersion(r.b, r.a), r.same) << r.b << " / " << r.a;
    }
    // The fourth field is trimmed of blanks. An identity with only three fields gives an empty
    // version.
    EXPECT_EQ(IdentityVersion("Quendel&Vastrom,XLD-33,100001, 1.0.0 "), "1.0.0");
    EXPECT_EQ(IdentityVersion("Quendel&Vastrom,XLA,<Firmware Update>"), "");
}
