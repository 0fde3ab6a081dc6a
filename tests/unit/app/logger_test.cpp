/*
 * Tests the logger from the outside. It checks how the file name comes from the account's
 * real-name field, which folder the file goes in, the ten-character type tags, the record layout
 * and appending across runs. It also checks that two threads never split a line and that a planted
 * link, a locked folder or a hostile file lose records without harming the caller. The fixture
 * sets TEMP before any test calls Instance(), and closes the logger afterwards so the next test
 * opens a file under its own scratch folder.
 */
#include "buildtree.h"
#include "base/logger.h"
#include "process.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <wx/log.h>

using namespace testsupport;

namespace {

// Points TEMP at a scratch folder for one test and closes the logger after it.
class LoggerTest : public ::testing::Test {
protected:
    // TEMP wins over TMP, so unsetting TMP only keeps an inherited TMP from steering the path once
    // TearDown removes TEMP.
    void SetUp() override
    {
        ::setenv("TEMP", dir.Path().c_str(), 1);
        ::unsetenv("TMP");
    }
    void TearDown() override
    {
        // Close comes first so that no open instance keeps writing into this test's folder after
        // TEMP changes.
        CWylLogger::Close();
        ::unsetenv("TEMP");
    }
    // The path is recomputed from the current environment each call, so it names the file under
    // this test's TEMP even before the logger has opened it.
    std::string LogPath() const { return std::string(CWylLogger::LogFilePath().utf8_str()); }
    // Splits the file on '\n'; getline drops the final newline, so no empty last element appears,
    // and a message holding '\n' yields two lines.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(LogPath()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Built with the fixture, so it exists before SetUp reads its Path.
    ScratchDir dir;
};

// Counts what reaches the toolkit's log, which in the program would be a
// message box.
class CountingLog : public wxLog {
public:
    // SetActiveTarget installs this object and returns the target it replaces; the destructor puts
    // that one back, so counting lasts only for the object's scope.
    CountingLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CountingLog() override { wxLog::SetActiveTarget(m_previous); }
    int messages = 0;

protected:
    // Every record counts, whatever its level or text.
    void DoLogRecord(wxLogLevel, const wxString &, const wxLogRecordInfo &) override { ++messages; }

private:
    wxLog *m_previous;
};

} // namespace

// Only the text before the first comma is kept, so ",Room 4" gives an empty name, and a null field
// gives empty too. Valid UTF-8 is decoded as such; otherwise each byte is taken as one Latin-1
// character, so both spellings of "Gerät" agree.
TEST(LogFileName, FullNameFromTheRealNameField)
{
    const struct {
        const char *field;
        const wchar_t *fullName;
    } cases[] = {
        {"Lab User 2,Room 4,555-0100,,", L"Lab User 2"},
        {"Lab User 2", L"Lab User 2"},
        {"Lab Ger\xc3\xa4t,", L"Lab Ger\u00e4t"},  // UTF-8, as account databases hold it
        {"Lab Ger\xe4t", L"Lab Ger\u00e4t"},       // not UTF-8: read byte by byte as Latin-1
        {",Room 4", L""},
        {"", L""},
        {nullptr, L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CWylLogger::FullNameFromRealNameField(c.field), wxString(c.fullName))
            << (c.field ? c.field : "(null)");
}

// Each character that is not an ASCII letter or digit becomes '_', one per character, so "ä" gives
// one underscore. "../../" gives six underscores after "tindra_", so no dot or slash survives. An
// empty name drops the underscore: "tindra.log".
TEST(LogFileName, CleanedFullName)
{
    const struct {
        const wchar_t *fullName;
        const char *fileName;
    } cases[] = {
        {L"Lab User 2", "tindra_Lab_User_2.log"},
        {L"Lab Ger\u00e4t", "tindra_Lab_Ger_t.log"},
        {L"", "tindra.log"},
        {L"O'Neil-Smith", "tindra_O_Neil_Smith.log"},
        {L"../../etc/passwd", "tindra_______etc_passwd.log"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CWylLogger::LogFileNameFor(c.fullName), c.fileName) << wxString(c.fullName);
}

// Folder and name are joined with a "/" without collapsing, so TEMP "/var/tmp/" gives a double
// slash. The order is TEMP, then TMP, then "/tmp".
TEST(LogFileName, DirectoryFromTempThenTmpThenSlashTmp)
{
    const wxString name = CWylLogger::LogFileNameFor(CWylLogger::UserFullName());
    ::setenv("TEMP", "/var/tmp/", 1);
    ::setenv("TMP", "/ignored", 1);
    EXPECT_EQ(CWylLogger::LogFilePath(), "/var/tmp//" + name);
    ::unsetenv("TEMP");
    EXPECT_EQ(CWylLogger::LogFilePath(), "/ignored/" + name);
    ::unsetenv("TMP");
    EXPECT_EQ(CWylLogger::LogFilePath(), "/tmp/" + name);
}

TEST(LogTag, TenCharactersEach)
{
    const struct {
        int type;
        const char *tag;
    } cases[] = {{1, "[Info]    "}, {2, "[Hint]    "}, {3, "[Warning] "}, {4, "[Error]   "}, {5, "[Fatal]   "},
        {6, "[???]     "}, {-1, "[???]     "}};
    for (const auto &c : cases)
        EXPECT_EQ(wxString(CWylLogger::TagFor(c.type)), c.tag) << c.type;
}

// The header "YYYY-MM-DD HH:MM:SS " is 20 characters, so substr(20) starts at the source name.
// LOG_NONE writes nothing, which is why four calls give four lines: three records, the last split
// at its '\n' with no header on "second".
TEST_F(LoggerTest, RecordLayoutAndTypes)
{
    CWylLogger::Instance()->Log(L"CmdLineStatus", LOG_INFO, L"ST_UPD_IDLE");
    CWylLogger::Instance()->Log(L"Nothing", LOG_NONE, L"never written");
    CWylLogger::Instance()->Log(L"Odd", static_cast<eLogType>(6), L"value %d", 6);
    CWylLogger::Instance()->Log(L"Two", LOG_INFO, L"first\nsecond");

    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::regex header(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    EXPECT_TRUE(std::regex_search(lines[0], header)) << lines[0];
    EXPECT_EQ(lines[0].substr(20), "CmdLineStatus [Info]    ST_UPD_IDLE");
    EXPECT_EQ(lines[1].substr(20), "Odd [???]     value 6");
    EXPECT_EQ(lines[2].substr(20), "Two [Info]    first");
    EXPECT_EQ(lines[3], "second");
}

// A second Close without an instance still returns true. The next Instance appends to the same
// file rather than truncating it, and "ä" lands as its two UTF-8 bytes.
TEST_F(LoggerTest, AppendsAcrossRunsAndWritesUtf8)
{
    CWylLogger::Instance()->Log(L"Run", LOG_INFO, L"one");
    EXPECT_TRUE(CWylLogger::Close());
    EXPECT_TRUE(CWylLogger::Close()) << "closing without an instance is harmless";
    CWylLogger::Instance()->Log(L"Run", LOG_INFO, L"two %s", L"Ger\u00e4t");
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("one"), std::string::npos);
    EXPECT_NE(lines[1].find("two Ger\xc3\xa4t"), std::string::npos);
}

// Each thread writes 500 records with a 40-character marker, so a line torn or mixed between
// threads fails the regex. A count of 1000 lines shows none was lost or merged.
TEST_F(LoggerTest, TwoThreadsGiveWholeLines)
{
    constexpr int kRecords = 500;
    auto writer = [](const wchar_t *who) {
        for (int i = 0; i < kRecords; ++i)
            CWylLogger::Instance()->Log(L"Thread", LOG_INFO, L"%s record %04d end", who, i);
    };
    CWylLogger::Instance(); // the first call comes before any other thread logs
    std::thread a(writer, L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    std::thread b(writer, L"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    a.join();
    b.join();
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u * kRecords);
    // ".{20}" skips the timestamp header; regex_match anchors both ends, so any extra or missing
    // text fails.
    const std::regex whole(R"(^.{20}Thread \[Info\]    (a{40}|b{40}) record \d{4} end$)");
    for (const auto &line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

// A link at the log path points to a file; the logger must stay closed, and the target must keep
// its bytes.
TEST_F(LoggerTest, PlantedSymbolicLinkIsNotFollowed)
{
    const std::string target = dir / "victim";
    WriteFile(target, "precious\n");
    std::filesystem::create_symlink(target, LogPath());
    CWylLogger::Instance()->Log(L"Run", LOG_INFO, L"must not land in the victim");
    EXPECT_FALSE(CWylLogger::Instance()->IsOpen());
    EXPECT_EQ(ReadFile(target), "precious\n");
}

// The folder gets no write bit for anyone, and the probe runs in its own process, so a crash or an
// error message shows up in its status, stdout or stderr. It prints "silent" when IsOpen is false.
TEST_F(LoggerTest, UnwritableDirectoryLeavesTheRunUnharmedAndSilent)
{
    // Root may write anywhere, so the probe runs as the unprivileged "nobody".
    const std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
            std::filesystem::perms::others_exec);
    // Other users need search permission on the scratch folder to reach "locked" inside it;
    // without it the dropped user would fail for another reason.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);

    std::vector<std::string> argv = {ProgramPath("tindra_log_probe")};
    if (::geteuid() == 0)
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const auto result = RunToEnd(argv, {{"TEMP", locked}, {"TMP", kUnset}});
    ASSERT_TRUE(result.status.has_value());
    EXPECT_EQ(*result.status, 0) << result.err;
    EXPECT_EQ(result.out, "silent\n");
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// Whatever lies where the log goes, a record is lost at worst: the caller goes
// on and nothing reaches the toolkit's log, which would show a box.
TEST_F(LoggerTest, HostileLogFileNeverReachesTheUser)
{
    // The path is fixed before the loop, since every case puts its object at the same place.
    const std::string path = LogPath();
    const struct {
        const char *what;
        std::function<bool()> make; // false: cannot be made here
        std::function<void()> afterFirstRecord;
        bool open;
    } cases[] = {
        {"a full device", [&] { return MakeFullDevice(path); }, [] {}, true},
        {"a directory", [&] { return std::filesystem::create_directory(path); }, [] {}, false},
        {"a named pipe nobody reads", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, [] {}, false},
        {"a file that vanishes", [] { return true; }, [&] { std::filesystem::remove(path); }, true},
        {"a file whose folder vanishes", [] { return true; },
            [&] { std::filesystem::remove_all(dir.Path()); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Recreated each time because the last case removes the whole scratch folder.
        std::filesystem::create_directories(dir.Path());
        std::error_code ignored;
        // Clears what the previous case left at the path (a folder, pipe or device); the
        // error_code form does not throw when nothing is there.
        std::filesystem::remove_all(path, ignored);
        if (!c.make()) {
            // Making a device needs root, as in CI; elsewhere that case is left out.
            if (::geteuid() == 0)
                ADD_FAILURE() << "cannot make " << c.what;
            continue;
        }
        // Made before the first record so that anything the logger sends to the toolkit is
        // counted; it is destroyed at the end of each pass.
        CountingLog toolkitLog;
        CWylLogger::Instance()->Log(L"Run", LOG_INFO, L"first");
        EXPECT_EQ(CWylLogger::Instance()->IsOpen(), c.open);
        c.afterFirstRecord();
        // A 100000-character message forces a large write after the disruption.
        CWylLogger::Instance()->Log(L"Run", LOG_INFO, L"second %s", std::wstring(100000, L'x').c_str());
        EXPECT_TRUE(CWylLogger::Close());
        EXPECT_EQ(toolkitLog.messages, 0);
    }
}
