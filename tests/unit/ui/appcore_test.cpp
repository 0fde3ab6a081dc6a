// The controller's window-free half, run without any window: what a silent
// run on a machine without a display relies on.
#include "app/appcore.h"
#include "base/logger.h"
#include "update/sequencer.h"
#include "fakes.h"
#include "process.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/event.h>

using namespace testsupport;

namespace {

// Each test gets an isolated environment in a scratch directory and the fake clock, so a blink is
// counted in clock.sleeps instead of being waited out; TearDown puts the real clock back and
// closes the logger, so the next test starts with a fresh log.
class AppCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Applied before any core is built, so every core and its log see the isolated
        // environment.
        dir.ApplyIsolatedEnv();
        SetClock(&clock);
    }
    void TearDown() override
    {
        // The fake clock is a member and is destroyed with the fixture, so it is uninstalled here
        // first.
        SetClock(nullptr);
        CWylLogger::Close();
    }
    std::string LogText() const
    {
        // The path is taken from the open logger and the file is read only after Close, so calling
        // LogText also ends logging for the rest of the test.
        const std::string path(CWylLogger::LogFilePath().utf8_str());
        CWylLogger::Close();
        return ReadFile(path);
    }
    static int Count(const std::string &text, const std::string &what)
    {
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" occurs twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    ScratchDir dir;
    CFakeClock clock;
    // Given to every core as its first argument; the core's timers, checked by id further down,
    // hang on this handler and need no window.
    wxEvtHandler timerOwner;
};

// A status line that the core can be given, to see that silent mode keeps off it.
class CoreWithStatusLine : public CAppCore {
public:
    using CAppCore::CAppCore;
    RecordingStatusLine line;

protected:
    // Hands the core the recording line, so calls shows whatever the core sent to its status line.
    IStatusLine *GetStatusLine() override { return &line; }
};

} // namespace

TEST_F(AppCoreTest, SilentStatusWithLoggingWritesOneRecordPerCall)
{
    // The arguments after the owner are logging, silent, then the silent resource, firmware and
    // exchange file, as the Options checks further down show. Silent with logging: the status
    // becomes exactly one SETSTATUS record carrying the text, and neither the line nor the clock
    // is touched.
    CoreWithStatusLine core(&timerOwner, /*logging=*/true, /*silent=*/true, "USB0::1::2::3::INSTR", "fw.qvu", "");
    EXPECT_TRUE(core.SETSTATUS("Connection Error"));
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "SETSTATUS"), 1) << log;
    EXPECT_NE(log.find("Connection Error"), std::string::npos) << log;
    EXPECT_TRUE(core.line.calls.empty());
    EXPECT_TRUE(clock.sleeps.empty()) << "silent mode never blinks";
}

TEST_F(AppCoreTest, SilentStatusWithoutLoggingHasNoEffect)
{
    CoreWithStatusLine core(&timerOwner, /*logging=*/false, /*silent=*/true, "USB0::1::2::3::INSTR", "fw.qvu", "");
    EXPECT_TRUE(core.SETSTATUS("Connection Error"));
    // With logging off nothing is written, so the log reads empty.
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(core.line.calls.empty());
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(AppCoreTest, WindowedStatusGoesToTheStatusLineAndIsNeverLogged)
{
    CoreWithStatusLine core(&timerOwner, /*logging=*/true, /*silent=*/false, "", "", "");
    // A windowed core shows the text on the line and does not log it; "error 5" contains "error",
    // so it also blinks, which costs the seven sleeps that the blink tests count.
    EXPECT_TRUE(core.SETSTATUS("error 5"));
    EXPECT_EQ(Count(LogText(), "SETSTATUS"), 0);
    EXPECT_EQ(core.line.calls.front(), "text:error 5");
    EXPECT_EQ(clock.sleeps.size(), 7u);
}

TEST_F(AppCoreTest, WindowFreeCoreStartsInTheDocumentedState)
{
    CAppCore core(&timerOwner, false, false, "r", "f", "x");
    EXPECT_EQ(core.Sequencer().State(), ST_UPD_UNDEF);
    EXPECT_EQ(core.Sequencer().TxSize(), 0u);
    EXPECT_EQ(core.ConnectionKind().m_eConnection, CONN_UNDEF);
    EXPECT_EQ(core.UpdateChannel().Connection(), CONN_UNDEF);
    EXPECT_EQ(core.Sequencer().SilentDevice().m_eConnection, CONN_UNDEF);
    EXPECT_TRUE(core.Sequencer().SilentDevice().m_strResource.empty());
    EXPECT_NE(core.Settings().Config(), nullptr);
    EXPECT_EQ(core.ScanTimer().GetId(), 14460);
    EXPECT_EQ(core.UpdateTimer().GetId(), 14480);
    EXPECT_FALSE(core.ScanTimer().IsRunning());
    EXPECT_FALSE(core.Libraries().IsVisaAvailable());
    EXPECT_EQ(core.Libraries().DefaultRM(), 0u);
    EXPECT_EQ(core.Options().m_strSilentResource, "r");
    EXPECT_EQ(core.Options().m_strSilentFirmware, "f");
    EXPECT_EQ(core.Options().m_strExchangeFile, "x");
}

TEST_F(AppCoreTest, SilentArgumentsAreLoggedAndAMissingFirmwareFileIsFound)
{
    const std::string firmware = dir / "present.qvu";
    // A two-byte file is enough here for the argument check to pass.
    WriteFile(firmware, "PK");
    {
        // Each core lives in its own block, so both have logged their arguments before the log is
        // read. Both log the firmware and the resource; only the first has ex.txt as its exchange,
        // and only the second reports its firmware as not found.
        CAppCore present(&timerOwner, true, true, "USB0::1::2::3::INSTR", firmware, "ex.txt");
        EXPECT_TRUE(present.CheckSilentArguments());
    }
    {
        CAppCore missing(&timerOwner, true, true, "USB0::1::2::3::INSTR", dir / "missing.qvu", "");
        EXPECT_FALSE(missing.CheckSilentArguments());
    }
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "SilentMode: Firmware = '"), 2) << log;
    EXPECT_EQ(Count(log, "SilentMode: Resource = 'USB0::1::2::3::INSTR'"), 2) << log;
    EXPECT_EQ(Count(log, "SilentMode: Exchange = 'ex.txt'"), 1) << log;
    EXPECT_EQ(Count(log, "missing.qvu not found"), 1) << log;
}
