// The device-firmware pairs: their stored form, the lookup rules and a round
// trip through a real settings file.
#include "memconfig.h"
#include "persist/assoc.h"
#include "persist/settingsfile.h"
#include "scratch.h"

#include <gtest/gtest.h>

using testsupport::ReadFile;
using testsupport::ScratchDir;

namespace {

// CAssoc is one shared instance, so each test destroys it before and after to start and leave with
// an empty store.
class AssocTest : public ::testing::Test {
protected:
    void SetUp() override { CAssoc::Destroy(); }
    void TearDown() override { CAssoc::Destroy(); }
};

} // namespace

// Only the firmware's backslashes are doubled: "C:\fw\a.qvu" is stored as "C:\\fw\\a.qvu", while a
// device's backslash stays single.
TEST_F(AssocTest, StoredValuesDoubleBackslashesInThePathOnly)
{
    const struct {
        const char *device, *firmware, *stored;
    } cases[] = {
        {"USB0::0x3E71::0x0123::100001::INSTR", "/fw/a.qvu", "USB0::0x3E71::0x0123::100001::INSTR|/fw/a.qvu"},
        {"dev", "C:\\fw\\a.qvu", "dev|C:\\\\fw\\\\a.qvu"},
        {"dev", "\\\\share\\a", "dev|\\\\\\\\share\\\\a"},
        {"back\\slash", "/fw/a", "back\\slash|/fw/a"},
        {"", "/fw/a", "|/fw/a"},
        {"dev", "", "dev|"},
    };
    // Each pair must encode to its stored form and decode back to itself.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(EncodeAssocValue(c.device, c.firmware), c.stored);
        wxString device, firmware;
        DecodeAssocValue(c.stored, &device, &firmware);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(firmware, c.firmware);
    }
}

TEST_F(AssocTest, LoadSplitsAtTheFirstBarAndKeepsDuplicates)
{
    // Keys count up from 00000; the empty value at 00006 stops loading, so six pairs are read.
    auto config = ConfigFromText("LastDeviceFW00000=no-bar\n"
                                 "LastDeviceFW00001=dev|A|B\\\\\\\\x\n" // on disk the value's backslashes are escaped once more
                                 "LastDeviceFW00002=Dup|/first\n"
                                 "LastDeviceFW00003=Dup|/second\n"
                                 "LastDeviceFW00004=dup|/lower\n"
                                 "LastDeviceFW00005=|/nameless\n"
                                 "LastDeviceFW00006=\n"
                                 "LastDeviceFW00007=after|/never\n");
    // The first Inst call creates the store.
    CAssoc *store = CAssoc::Inst();
    store->Load(config.get());

    const struct {
        const char *device, *firmware;
    } cases[] = {
        {"no-bar", ""},       // a value without "|": a device without firmware
        {"dev", "A|B\\x"},    // the rest of a name with "|" goes into the path
        {"Dup", "/first"},    // of two pairs of one name, the first counts
        {"dup", "/lower"},    // names differing in case are different devices
        {"", "/nameless"},    // an empty name only finds a pair loaded with one
        {"after", ""},        // nothing after the empty stop value is read
        {"DEV", ""},
    };
    // Lookups are exact and case-sensitive. A name with no pair, such as "DEV", yields an empty
    // path.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(store->GetFirmware(c.device), c.firmware);
    }

    // Set returns true when it replaces the first pair of that name, and false when it appends a
    // new pair.
    EXPECT_TRUE(store->Set("Dup", "/changed"));
    EXPECT_FALSE(store->Set("new", "/new"));
    auto saved = ConfigFromText("");
    // Pairs are saved in order, including the duplicate. The appended pair takes 00006, and the
    // empty stop key moves to 00007.
    store->Save(saved.get());
    EXPECT_EQ(saved->Read("LastDeviceFW00002", ""), "Dup|/changed");
    EXPECT_EQ(saved->Read("LastDeviceFW00003", ""), "Dup|/second");
    EXPECT_EQ(saved->Read("LastDeviceFW00006", ""), "new|/new");
    EXPECT_TRUE(saved->HasEntry("LastDeviceFW00007"));
    EXPECT_EQ(saved->Read("LastDeviceFW00007", "missing"), "");
}

TEST_F(AssocTest, EmptyStoreSavesOnlyTheStopKeyAndNullConfigIsIgnored)
{
    auto config = ConfigFromText("");
    CAssoc::Inst()->Save(config.get());
    EXPECT_EQ(ConfigText(*config), "LastDeviceFW00000=\n");
    EXPECT_EQ(CAssoc::Inst()->GetFirmware(""), "");

    CAssoc::Inst()->Set("dev", "/fw");
    // With a null config, Save and Load do nothing, and the store keeps its pair.
    CAssoc::Inst()->Save(nullptr);
    CAssoc::Inst()->Load(nullptr);
    EXPECT_EQ(CAssoc::Inst()->GetFirmware("dev"), "/fw");
}

TEST_F(AssocTest, InstanceLivesUntilDestroyed)
{
    CAssoc *first = CAssoc::Inst();
    EXPECT_EQ(CAssoc::Inst(), first);
    first->Set("dev", "/fw");
    CAssoc::Destroy();
    CAssoc::Destroy(); // a second call finds nothing to delete
    // After Destroy, Inst creates a fresh, empty store.
    EXPECT_EQ(CAssoc::Inst()->GetFirmware("dev"), "");
}

TEST_F(AssocTest, PairsSurviveARealSettingsFile)
{
    ScratchDir dir;
    const wxString path = dir / "tindra.conf";
    const char *names[] = {"USB0::0x3E71::0x0123::100001::INSTR", "TCPIP0::lab-meter::inst0::INSTR",
        "with space", "back\\slash", "Umlaut \xC3\xA4"};
    // A lone double backslash, a leading space and an unexpanded $HOME must all come back
    // unchanged.
    const char *paths[] = {"/fw/XLD-33_2.0.0.qvu", "C:\\fw\\x.qvu", "/fw/$HOME.qvu", "\\\\", " lead"};
    {
        CAssoc *store = CAssoc::Inst();
        for (size_t i = 0; i < std::size(names); ++i)
            store->Set(wxString::FromUTF8(names[i]), paths[i]);
        // The file object is deleted at the end of this block, before the file is opened again.
        std::unique_ptr<CSettingsFile> file(CSettingsFile::Open("tindra", path));
        store->Save(file.get());
        CAssoc::Destroy();
    }
    std::unique_ptr<CSettingsFile> file(CSettingsFile::Open("tindra", path));
    CAssoc::Inst()->Load(file.get());
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(CAssoc::Inst()->GetFirmware(wxString::FromUTF8(names[i])), paths[i]) << names[i];
    // Five pairs, so the stop key is written at index 00005.
    EXPECT_NE(ReadFile(path.ToStdString()).find("LastDeviceFW00005=\n"), std::string::npos);
}
