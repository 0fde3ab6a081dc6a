// The download message built from a firmware file, checked byte for byte.
#include "process.h"
#include "scratch.h"
#include "update/checksum.h"
#include "update/fwupdatedata.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testsupport;

namespace {

const wxString kCommand = "*CLS;:SYST:FWUP";

std::string Bytes(const uint8_t *data, uint64_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}

std::string AnyBytes(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF); // every value, line feeds and zeros included
    return bytes;
}

} // namespace

TEST(FirmwareFile, MessageIsCommandBlankDefiniteLengthBlockAndLineFeed)
{
    ScratchDir dir;
    const struct {
        size_t length;
        std::string header;
    } cases[] = {
        {0, "*CLS;:SYST:FWUP #10"},
        {9, "*CLS;:SYST:FWUP #19"},
        {10, "*CLS;:SYST:FWUP #210"},
        {1048576, "*CLS;:SYST:FWUP #71048576"},
    };
    for (const auto &c : cases) {
        const std::string path = dir / "fw.qvu";
        const std::string data = AnyBytes(c.length);
        WriteFile(path, data);
        CFWUpdateData fw(path);
        EXPECT_TRUE(fw.IsOkay());
        uint64_t size = 0;
        const uint8_t *message = fw.GetSCPI(kCommand, &size);
        ASSERT_NE(message, nullptr) << c.length;
        EXPECT_EQ(size, c.header.size() + c.length + 1) << c.length;
        EXPECT_EQ(Bytes(message, size), c.header + data + "\n") << c.length;
        EXPECT_EQ(message[size], 0) << "the uncounted zero byte after the message";
    }
    // The Part's figure: 25 bytes in front of a 1 MiB image, 1 048 602 in all.
    EXPECT_EQ(std::string("*CLS;:SYST:FWUP #71048576").size(), 25u);
}

TEST(FirmwareFile, SecondCallBuildsTheMessageAfreshFromTheCurrentFile)
{
    ScratchDir dir;
    const std::string path = dir / "fw.qvu";
    WriteFile(path, "PK12");
    CFWUpdateData fw(path);
    uint64_t size = 0;
    ASSERT_NE(fw.GetSCPI(kCommand, &size), nullptr);
    WriteFile(path, "PK123456789");
    const uint8_t *second = fw.GetSCPI(kCommand, &size);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Bytes(second, size), "*CLS;:SYST:FWUP #211PK123456789\n");
    fw.Cleanup();
    EXPECT_NE(fw.GetSCPI("X", nullptr), nullptr) << "no size wanted is fine";
}

TEST(FirmwareFile, MissingOrUnreadableFileGivesNullAndLeavesTheSizeAlone)
{
    ScratchDir dir;
    CFWUpdateData missing(dir / "none.qvu");
    EXPECT_FALSE(missing.IsOkay());
    uint64_t size = 77;
    EXPECT_EQ(missing.GetSCPI(kCommand, &size), nullptr);
    EXPECT_EQ(size, 77u);

    CFWUpdateData folder(dir.Path());
    EXPECT_EQ(folder.GetSCPI(kCommand, &size), nullptr) << "a folder is no firmware file";
}

// A length of ten digits cannot be announced in a definite-length block, and
// a message over 4 GiB not sent in one VISA write: such files are refused from
// their size, before a byte is read (the sparse files here would take long).
TEST(FirmwareFile, ImagesTooLargeForOneBlockAreRefusedBeforeAnyRead)
{
    EXPECT_EQ(DownloadMessageHeader(kCommand, 999999999), "*CLS;:SYST:FWUP #9999999999");
    ScratchDir dir;
    for (const uint64_t length : {uint64_t{1000000000}, uint64_t{5} << 30}) {
        const std::string path = dir / "huge.qvu";
        WriteFile(path, "PK");
        std::filesystem::resize_file(path, length);
        CFWUpdateData fw(path);
        EXPECT_TRUE(fw.IsOkay());
        uint64_t size = 0;
        EXPECT_EQ(fw.GetSCPI(kCommand, &size), nullptr) << length;
        EXPECT_EQ(size, 0u) << length;

        // Nor read for its checksum: the update ends at the read, with the
        // file's length in the history and no hash.
        std::string hex = "x";
        EXPECT_FALSE(Sha256OfFile(path, hex, size)) << length;
        EXPECT_EQ(size, length);
        const ChecksumCheck check = CheckFirmwareChecksum(path);
        EXPECT_EQ(check.verdict, ChecksumVerdict::NoChecksumFile) << length;
        EXPECT_EQ(check.sha256, "");
        WriteFile(path + ".sha256", std::string(64, '0') + "  huge.qvu\n");
        EXPECT_EQ(CheckFirmwareChecksum(path).verdict, ChecksumVerdict::Unreadable) << "nothing is sent";
        std::filesystem::remove(path + ".sha256");
    }
}

// A file whose size promises more than its read delivers (as one cut short
// between the size and the read) is refused, never sent padded with zeros.
// Kernel attribute files are exactly that: 4096 bytes by their size, a few
// bytes when read.
TEST(FirmwareFile, FileShorterThanItsSizeIsRefusedNotPaddedWithZeros)
{
    std::string shortFile;
    for (const char *candidate : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
             "/sys/power/state", "/sys/kernel/uevent_seqnum"}) {
        std::error_code ec;
        if (std::filesystem::file_size(candidate, ec) > ReadFile(candidate).size() && !ec) {
            shortFile = candidate;
            break;
        }
    }
    if (shortFile.empty())
        GTEST_SKIP() << "no file on this machine is shorter than its size";
    CFWUpdateData fw(shortFile);
    ASSERT_TRUE(fw.IsOkay());
    uint64_t size = 0;
    EXPECT_EQ(fw.GetSCPI(kCommand, &size), nullptr) << shortFile;
}
