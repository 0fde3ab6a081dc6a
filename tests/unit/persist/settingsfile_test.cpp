// The settings file on disk: bad files start empty without a word from the
// toolkit, a bad file is written back clean, nothing it could not read is
// overwritten, and a write is all or nothing even when the writer dies.
#include "persist/settingsfile.h"
#include "scratch.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Counts every message that reaches the program's log while it lives: each
// one would be a box in the window.
class LogCounter : public wxLog {
public:
    LogCounter() : m_pPrevious(wxLog::SetActiveTarget(this)) {}
    ~LogCounter() override { wxLog::SetActiveTarget(m_pPrevious); }
    int count = 0;

protected:
    void DoLogRecord(wxLogLevel, const wxString &, const wxLogRecordInfo &) override { ++count; }

private:
    wxLog *m_pPrevious;
};

std::unique_ptr<CSettingsFile> Open(const std::string &path)
{
    return std::unique_ptr<CSettingsFile>(CSettingsFile::Open("tindra", path));
}

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Files next to the settings file that a write left behind.
std::vector<std::string> Leftovers(const std::string &dir, const std::string &keep)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().filename() != keep)
            found.push_back(entry.path().filename());
    return found;
}

} // namespace

TEST(SettingsFile, JunkStartsWithWhatParsedAndIsWrittenBackClean)
{
    const struct {
        const char *name;
        std::string content;
        const char *kept; // an entry that parsed and must survive, or null
    } cases[] = {
        {"binary", RandomBytes(4096, 7), nullptr},
        {"utf-16 mark on odd bytes", std::string("\xFF\xFE", 2) + RandomBytes(301, 3), nullptr},
        {"nul bytes", std::string("PosX=1\0\0\0=\0[", 12), nullptr},
        {"open group", "[never closed\nHostname00=kept\n", "Hostname00"},
        {"line without =", "just words\nFWFile00=kept\n", "FWFile00"},
        {"empty keys", "=\n=value\nHostname00=kept\n", "Hostname00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir / "tindra.conf";
        WriteFile(path, c.content);
        LogCounter log;
        {
            auto file = Open(path);
            EXPECT_EQ(file->Read("DeviceSelected", "default"), "default");
            if (c.kept) {
                EXPECT_EQ(file->Read(c.kept, ""), "kept");
            }
            file->Write("FWFile00", "/fw/new.qvu");
        }
        auto again = Open(path);
        EXPECT_EQ(again->GetSource(), CSettingsFile::Source::Read) << ReadFile(path);
        EXPECT_EQ(again->Read("FWFile00", ""), "/fw/new.qvu");
        if (c.kept && std::string(c.kept) != "FWFile00") {
            EXPECT_EQ(again->Read(c.kept, ""), "kept");
        }
        EXPECT_EQ(log.count, 0) << "the toolkit would have shown a box";
        EXPECT_TRUE(Leftovers(dir.Path(), "tindra.conf").empty());
    }
}

TEST(SettingsFile, WhatCannotBeWrittenLosesNothingElse)
{
    ScratchDir dir;
    LogCounter log;

    // A folder where the file should be: settings start empty, the folder stays.
    const std::string folder = dir / "tindra.conf";
    fs::create_directories(folder);
    WriteFile(folder + "/keep", "mine");
    {
        auto file = Open(folder);
        EXPECT_EQ(file->GetSource(), CSettingsFile::Source::None);
        file->Write("PosX", 10L);
        EXPECT_FALSE(file->Flush());
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ReadFile(folder + "/keep"), "mine");
    EXPECT_TRUE(Leftovers(dir.Path(), "tindra.conf").empty());

    // A folder that cannot be made: under a regular file.
    WriteFile(dir / "plain", "x");
    {
        auto file = Open(dir / "plain/tindra.conf");
        file->Write("PosX", 10L);
        EXPECT_FALSE(file->Flush());
    }
    EXPECT_EQ(ReadFile(dir / "plain"), "x");
    EXPECT_EQ(log.count, 0);
}

TEST(SettingsFile, UntouchedObjectLeavesTheFileAsItWas)
{
    ScratchDir dir;
    const std::string path = dir / "tindra.conf";
    WriteFile(path, "# my notes\nPosX=3\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        auto file = Open(path);
        EXPECT_EQ(file->Read("PosX", 0L), 3);
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadFile(path), "# my notes\nPosX=3\n");

    // A change rewrites it in the toolkit's own form, notes included.
    Open(path)->Write("PosY", 4L);
    EXPECT_EQ(ReadFile(path), "# my notes\nPosX=3\nPosY=4\n");
}

// A write that fails half-way (here: the file-size limit) leaves the old file.
TEST(SettingsFile, FailedWriteKeepsTheOldFile)
{
    ScratchDir dir;
    const std::string path = dir / "tindra.conf";
    WriteFile(path, "PosX=1\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(WriteFileAtomically(path, std::string(1 << 20, 'x')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write should have failed";
    EXPECT_EQ(ReadFile(path), "PosX=1\n");
    EXPECT_TRUE(Leftovers(dir.Path(), "tindra.conf").empty());
}

// A writer killed at any moment leaves one whole version of the file, never
// a piece of one and never none. The writer says when its first write is
// done: from then on it writes without a break, and the kill comes a little
// later each round, so that it meets the writes at other points.
TEST(SettingsFile, KilledWriterLeavesAWholeFile)
{
    ScratchDir dir;
    const std::string path = dir / "tindra.conf";
    const std::string first(2 << 20, 'a');
    const std::string second(2 << 20, 'b');
    WriteFile(path, first);
    for (int round = 0; round < 12; ++round) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            for (int i = 0;; ++i) {
                WriteFileAtomically(path, i % 2 ? first : second);
                (void)!::write(done[1], "w", 1);
            }
        }
        ::close(done[1]);
        char note = 0;
        const bool wrote = ::read(done[0], &note, 1) == 1;
        ::usleep(round * 700); // where in a write the kill lands, not a wait for anything
        ::kill(child, SIGKILL);
        ::close(done[0]);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(wrote) << "round " << round << ": the writer never wrote";
        const std::string now = ReadFile(path);
        EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}
