// The firmware file name check and the test of a file's first bytes.
#include "process.h"
#include "scratch.h"
#include "update/suitability.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(FirmwareSuitability, ModelComesOutOfTheIdentity)
{
    const struct {
        const char *identity, *model;
    } cases[] = {
        {"Quendel&Vastrom,XLA-Z17,100234,04.11", "XLA-Z17"},
        {"Quendel&Vastrom,XLA2,<Firmware Update>", "XLA2"},
        {"quendel vastrom;XLD-33,1", "XLD-33"},
        {" ,;Quendel, XLB-40", "XLB-40"}, // every leading comma, semicolon and blank goes
        {"", ""},
        {"XLC2-18", "XLC2-18"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelFromIdentity(c.identity), c.model) << c.identity;
}

TEST(FirmwareSuitability, NameCheckFollowsTheThreeRulesInOrder)
{
    const struct {
        const char *identity, *file;
        bool fits;
    } cases[] = {
        // the "XLA-Z" family: "XLAZ" in the name stands for "XLA-Z"
        {"Quendel&Vastrom,XLA-Z17,100234,04.11", "XLAZ17_04.12.xla", true},
        {"Quendel&Vastrom,XLA-Z17,100234,04.11", "xla-z17_04.12.xla", true},
        {"Quendel&Vastrom,XLA-Z17,100234,04.11", "XLAZ18_04.12.xla", false},
        // the "XLAC" family: "-B1" on both sides or on neither
        {"Quendel&Vastrom,XLAC27-B1,1,1", "XLACX27-B1_02.00.qvu", true},
        {"Quendel&Vastrom,XLAC27-B1,1,1", "XLAC27_02.00.qvu", false},
        {"Quendel&Vastrom,XLAC27,1,1", "XLAC99_02.00.qvu", true},
        // the general rule: digits folded to one X, the name's stem in the model
        {"Quendel&Vastrom,XLA42Q,1,1", "XLAxQ_02.10.qvu", true},
        {"Quendel&Vastrom,XLA42Q,1,1", "XLA42Q_02.10.qvu", false},
        {"Quendel&Vastrom,XLA66TWG,1,1", "XLAxT_01.00.qvu", true}, // second try, "TWG" read as "T"
        {"Quendel&Vastrom,XLD,1,1", "XLD_03.60.qvu", true},
        {"Quendel&Vastrom,XLD-33,1,1", "XLD-x_1.1.0.qvu", true},
        {"Quendel&Vastrom,XLC2,1,1", "XLC2_01.05.qvu", true},      // keeps its digit
        {"Quendel&Vastrom,XLC2-18,1,1", "XLC2-18_1.1.0.qvu", true},
        {"Quendel&Vastrom,XLC2-18,1,1", "XLC2-99_9.0.0_wrong-model.qvu", false},
        {"Quendel&Vastrom,XLAM3,1,1", "XLAM3_1.0.qvu", true},
        {"Quendel&Vastrom,XLAM3,1,1", "XLAMx_1.0.qvu", false},
        {"Quendel&Vastrom,XLD,1,1", "XLD.qvu", false},             // no "_": the stem is the whole name
        {"", "_anything.qvu", true},                                // empty model, empty stem
        {"", "XLD_1.qvu", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirmwareNameFitsIdentity(c.file, c.identity), c.fits) << c.identity << " / " << c.file;
}

TEST(FirmwareSuitability, HasHeaderReadsOnlyTheFirstBytes)
{
    ScratchDir dir;
    const struct {
        std::string content;
        const wchar_t *header;
        bool has;
    } cases[] = {
        {"PKx", kScpiFirmwareHeader, true},
        {"PKx", kLegacyFirmwareHeader, false},
        {"P", kScpiFirmwareHeader, false},
        {"", kScpiFirmwareHeader, false},
        {"fuhdr_01 rest", kLegacyFirmwareHeader, true},
        {"fuhdr_0", kLegacyFirmwareHeader, false},
        {std::string("P\0K", 3), kScpiFirmwareHeader, false},
        {"pk", kScpiFirmwareHeader, false},
    };
    for (const auto &c : cases) {
        WriteFile(dir / "f", c.content);
        EXPECT_EQ(HasHeader(dir / "f", c.header), c.has) << c.content;
    }
    EXPECT_FALSE(HasHeader(dir / "missing", kScpiFirmwareHeader));
    EXPECT_FALSE(HasHeader(dir.Path(), kScpiFirmwareHeader)) << "a folder";
    WriteFile(dir / "long", std::string(100, 'A'));
    EXPECT_FALSE(HasHeader(dir / "long", wxString('A', 80))) << "a header over 79 characters never matches";
    EXPECT_TRUE(HasHeader(dir / "long", wxString('A', 79)));
}
