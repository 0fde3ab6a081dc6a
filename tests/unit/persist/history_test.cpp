// The saved form of the two histories and the texts built from them.
#include "memconfig.h"
#include "persist/history.h"

#include <gtest/gtest.h>

namespace {

// Builds a list from the given texts, in their order.
wxArrayString Entries(std::initializer_list<const char *> texts)
{
    wxArrayString entries;
    for (const char *t : texts)
        entries.Add(t);
    return entries;
}

// Entries stem0 up to stem(count-1), for example "/fw/f0" to "/fw/f119" for 120.
wxArrayString Numbered(const char *stem, int count)
{
    wxArrayString entries;
    for (int i = 0; i < count; ++i)
        entries.Add(wxString::Format("%s%d", stem, i));
    return entries;
}

} // namespace

// The index is padded to two digits, so 7 becomes "07".
TEST(History, KeysHaveTwoDigits)
{
    EXPECT_EQ(HistoryKey("Hostname", 0), "Hostname00");
    EXPECT_EQ(HistoryKey("FWFile", 7), "FWFile07");
    EXPECT_EQ(HistoryKey("FWFile", 98), "FWFile98");
}

// Reading starts at index 00 and stops at the first empty or missing value. A list without 00
// reads as empty, and a lower-case key is still found.
TEST(History, ReadingStopsAtTheFirstEmptyValue)
{
    const struct {
        const char *file;
        wxArrayString expected;
    } cases[] = {
        {"", Entries({})},
        {"Hostname00=a\nHostname01=\nHostname02=b\n", Entries({"a"})},
        {"Hostname01=b\n", Entries({})},
        {"Hostname00=a\nHostname01=b\n", Entries({"a", "b"})},
        {"hostname00=lower-case key\n", Entries({"lower-case key"})},
        {"Hostname00=$HOME/fw\n", Entries({"$HOME/fw"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        auto config = ConfigFromText(c.file);
        EXPECT_EQ(ReadHistory(*config, "Hostname"), c.expected);
    }
}

TEST(History, AtMost99EntriesAreSavedThenAnEmptyStopKey)
{
    auto config = ConfigFromText("");
    // Of 120 entries, only indexes 00 to 98 are written. Slot 99 gets the empty stop key, and 100
    // is never written.
    WriteHistory(*config, "FWFile", Numbered("/fw/f", 120));
    EXPECT_EQ(config->Read("FWFile00", ""), "/fw/f0");
    EXPECT_EQ(config->Read("FWFile98", ""), "/fw/f98");
    EXPECT_TRUE(config->HasEntry("FWFile99"));
    EXPECT_EQ(config->Read("FWFile99", "missing"), "");
    EXPECT_FALSE(config->HasEntry("FWFile100"));
    EXPECT_EQ(ReadHistory(*config, "FWFile"), Numbered("/fw/f", 99));

    // Also when the 99th slot was the stop key of a shorter list before.
    auto full = ConfigFromText(ConfigText(*config));
    EXPECT_EQ(ReadHistory(*full, "FWFile").size(), 99u);
}

TEST(History, AShrunkListLeavesItsOldKeysUnread)
{
    auto config = ConfigFromText("");
    WriteHistory(*config, "Hostname", Entries({"a", "b", "c", "d", "e"}));
    // Two entries written over five: the stop key lands on 02, and 03 and 04 stay in the file
    // unread.
    WriteHistory(*config, "Hostname", Entries({"x", "y"}));
    EXPECT_EQ(config->Read("Hostname02", "missing"), "");
    EXPECT_EQ(config->Read("Hostname03", ""), "d");
    EXPECT_EQ(config->Read("Hostname04", ""), "e");
    EXPECT_EQ(ReadHistory(*config, "Hostname"), Entries({"x", "y"}));

    // An empty list writes its stop key at 00.
    WriteHistory(*config, "Hostname", Entries({}));
    EXPECT_EQ(ReadHistory(*config, "Hostname"), Entries({}));
}

TEST(History, EntriesAreTrimmedAndFoundWithoutRegardToCase)
{
    EXPECT_EQ(TrimmedEntry("  /fw/a.qvu \t\n"), "/fw/a.qvu");
    EXPECT_EQ(TrimmedEntry(" \t "), "");
    EXPECT_EQ(TrimmedEntry("/fw/my file.qvu"), "/fw/my file.qvu");

    const wxArrayString list = Entries({"/fw/b.qvu", "/fw/a.qvu", "/FW/A.QVU"});
    // The first match ignoring case wins: "/FW/A.qvu" finds index 1 before the upper-case copy at
    // 2.
    EXPECT_EQ(FindEntryNoCase(list, "/FW/A.qvu"), 1);
    EXPECT_EQ(FindEntryNoCase(list, "/fw/b.qvu"), 0);
    EXPECT_EQ(FindEntryNoCase(list, "/fw/c.qvu"), wxNOT_FOUND);
    EXPECT_EQ(FindEntryNoCase(Entries({}), ""), wxNOT_FOUND);
}

// Up to four entries, one per line, then "..." if there are more, then the question.
TEST(History, ClearQuestionNamesTheFirstFourFiles)
{
    const wxString question = "\n\nDo you want to clear the list of files?";
    const struct {
        wxArrayString entries;
        wxString expected;
    } cases[] = {
        {Entries({}), question},
        {Entries({"/a"}), "/a" + question},
        {Entries({"/a", "/b", "/c", "/d"}), "/a\n/b\n/c\n/d" + question},
        {Entries({"/a", "/b", "/c", "/d", "/e"}), "/a\n/b\n/c\n/d\n..." + question},
        {Entries({"/a", "/b", "/c", "/d", "/e", "/f"}), "/a\n/b\n/c\n/d\n..." + question},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entries.size());
        EXPECT_EQ(ClearHistoryMessage(c.entries), c.expected);
    }
}
