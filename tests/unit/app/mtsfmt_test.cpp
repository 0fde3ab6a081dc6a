/*
 * Checks mtsFmt::Format, which takes a wide printf-style format and returns a wxString. The checks
 * cover the conversions the program uses, a long string argument, a null format, and that Format
 * can be called while the same thread holds csStrng.
 */
#include "base/mtsfmt.h"

#include <gtest/gtest.h>

TEST(MtsFmt, ConversionsAsTheProgramUsesThem)
{
    const wxString name(L"Lab Ger\u00e4t");
    EXPECT_EQ(mtsFmt::Format(L"Hostname%02d", 3), "Hostname03");
    EXPECT_EQ(mtsFmt::Format(L"FWFile%02d", 12), "FWFile12");
    EXPECT_EQ(mtsFmt::Format(L"LastDeviceFW%05d", 42), "LastDeviceFW00042");
    EXPECT_EQ(mtsFmt::Format(L"%04d", 7), "0007");
    EXPECT_EQ(mtsFmt::Format(L"OnTimer(%4d) ", 5), "OnTimer(   5) ");
    EXPECT_EQ(mtsFmt::Format(L"Tindra  V%d.%d.%d.%d", 1, 33, 1, 0), "Tindra  V1.33.1.0");
    EXPECT_EQ(mtsFmt::Format(L"ST_UPD_???? ( 0x%x )", 10), "ST_UPD_???? ( 0xa )");
    // The 'x' conversion prints lower-case hex, padded with zeros to eight digits.
    EXPECT_EQ(mtsFmt::Format(L"stat = %08x", 0xBFFF0011u), "stat = bfff0011");
    EXPECT_EQ(mtsFmt::Format(L"dDiffTime = %.3f", 1.23456), "dDiffTime = 1.235");
    EXPECT_EQ(mtsFmt::Format(L"%ld", 1234567890123L), "1234567890123");
    EXPECT_EQ(mtsFmt::Format(L"%lld", -5LL), "-5");
    EXPECT_EQ(mtsFmt::Format(L"100%%"), "100%");
    // The expected text comes from the toolkit's own Format, so the non-ASCII name must come out
    // the same way.
    EXPECT_EQ(mtsFmt::Format(L"File %s not found", name.wc_str()), name.Format("File %s not found", name));
    EXPECT_EQ(mtsFmt::Format(L"'%s' and '%s'", L"a", L""), "'a' and ''");
}

TEST(MtsFmt, StringArgumentIsInsertedWhole)
{
    // Long texts (a device report, a path) are not cut at any buffer size.
    const wxString longText(L'x', 100000);
    EXPECT_EQ(mtsFmt::Format(L"<%s>", longText.wc_str()), "<" + longText + ">");
}

TEST(MtsFmt, NullFormatGivesEmptyText)
{
    EXPECT_TRUE(mtsFmt::Format(nullptr).empty());
}

// The thread already holds csStrng when Format runs; getting a result at all shows the lock can be
// taken again.
TEST(MtsFmt, LockIsRecursive)
{
    wxCriticalSectionLocker outer(mtsFmt::csStrng);
    EXPECT_EQ(mtsFmt::Format(L"%d", 1), "1");
}
