// The raw socket channel against a scripted peer on 127.0.60.x (one address
// per test, so tests may run side by side).
#include "base/logger.h"
#include "fakepeer.h"
#include "iofakes.h"
#include "process.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <functional>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/socket.h>

using namespace testsupport;

namespace {

// Upper bound, in milliseconds, for both pump helpers. A condition that never holds ends the
// helper with false after about three seconds instead of hanging the test.
constexpr int kPumpLimitMillis = 3000;

// Each test gets a scratch environment, and a host resolver and message box installed as seams for
// the test's length. TearDown removes every seam, including a clock one test installs, and closes
// the logger so no log stays open into the next test.
class RawChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Applied before anything logs or reads settings, so both land in the scratch directory.
        dir.ApplyIsolatedEnv();
        SetHostResolver(&resolver);
        SetMessageBoxSeam(&boxes);
    }
    void TearDown() override
    {
        SetHostResolver(nullptr);
        SetMessageBoxSeam(nullptr);
        SetClock(nullptr);
        CWylLogger::Close();
    }
    std::string LogText() const
    {
        // The path is taken while the logger is still open, and the logger is closed before the
        // file is read.
        const std::string path(CWylLogger::LogFilePath().utf8_str());
        CWylLogger::Close();
        return ReadFile(path);
    }
    // Lets pending events run (and nothing else) until `done` holds.
    static bool YieldUntil(const std::function<bool()> &done)
    {
        // The condition is checked once more after the deadline, so a condition met on the last
        // pass still counts as success.
        const wxLongLong until = wxGetLocalTimeMillis() + kPumpLimitMillis;
        while (!done() && wxGetLocalTimeMillis() < until) {
            // With onlyIfNeeded set, a yield requested while another is already running returns at
            // once instead of reporting an error.
            wxAppConsole::GetInstance()->Yield(true);
            wxMilliSleep(5);
        }
        return done();
    }
    // Runs the event loop of a window-free run until `done` holds: only its
    // iterations, not a yield, look at the sockets.
    static bool RunLoopUntil(wxEventLoopBase &loop, const std::function<bool()> &done)
    {
        const wxLongLong until = wxGetLocalTimeMillis() + kPumpLimitMillis;
        while (!done() && wxGetLocalTimeMillis() < until) {
            // One loop iteration that waits up to 10 ms; the socket events arrive here, and
            // ProcessPendingEvents then handles whatever they queued.
            loop.DispatchTimeout(10);
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        }
        return done();
    }

    ScratchDir dir;
    // Name lookups of the channels go through this table while a test runs.
    CTableResolver resolver;
    CRecordingMessageBox boxes;
    // Target for the events a test binds and queues.
    wxEvtHandler owner;
};

} // namespace

TEST_F(RawChannelTest, AnswerIsCompleteOnlyWithItsLineFeedAlsoWhenSplitOverInputEvents)
{
    CFakePeer peer("127.0.60.1");
    ASSERT_TRUE(peer.Listening());
    // The answer comes in three pieces; each piece marked true waits for one Release, so the test
    // decides when it arrives.
    peer.AnswerEachLineWith({{"Quendel&Vastrom,"}, {"XLD-33,", 0, true}, {"100001,1.0.0\n", 0, true}});
    // Only iterations of this active loop deliver the socket events that bring the pieces in.
    wxConsoleEventLoop loop;
    wxEventLoopActivator active(&loop);
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    ASSERT_TRUE(core.OpenCommunication(CONN_RAW, "127.0.60.1"));
    EXPECT_EQ(core.Connection(), CONN_RAW);
    // The peer records the command without its line feed.
    ASSERT_TRUE(core.SendCommand(CONN_RAW, "*IDN?\n"));

    // Only the socket events bring these pieces in.
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return core.RxBuffer() == "Quendel&Vastrom,"; })) << core.RxBuffer();
    // The first piece has no line feed, so the answer is not complete however much of it is
    // buffered.
    EXPECT_FALSE(core.Received(CONN_RAW));
    peer.Release();
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return core.RxBuffer().EndsWith("XLD-33,"); })) << core.RxBuffer();
    EXPECT_FALSE(core.Received(CONN_RAW));
    peer.Release();
    // The wait pumps by itself until the last piece with its line feed arrives, well inside its
    // 3000 ms.
    EXPECT_TRUE(core.WaitRxCompleteLineWithTimeout(CONN_RAW, 3000));
    EXPECT_EQ(core.RxBuffer(), "Quendel&Vastrom,XLD-33,100001,1.0.0\n");
    EXPECT_EQ(peer.Lines(), std::vector<std::string>{"*IDN?"});
    // One wait, one pair of host hooks, although part of the answer was already in the buffer.
    EXPECT_EQ(coreIo.host.hooks, (std::vector<std::string>{"begin-wait", "end-wait"}));

    EXPECT_TRUE(core.CloseCommunication(CONN_RAW));
    EXPECT_FALSE(core.IsOpen(CONN_RAW));
    EXPECT_EQ(core.RxBuffer(), "Quendel&Vastrom,XLD-33,100001,1.0.0\n") << "closing leaves the buffer alone";
}

// A handler dispatched from a yield cannot yield again: the wait must still
// see its answer.
TEST_F(RawChannelTest, WaitInsideAnotherYieldReceivesItsAnswer)
{
    CFakePeer peer("127.0.60.2");
    ASSERT_TRUE(peer.Listening());
    peer.AnswerEachLineWith({{"XLD-33\n", 200}});
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    ASSERT_TRUE(core.OpenCommunication(CONN_RAW, "127.0.60.2"));

    bool ran = false, answered = false;
    // Dispatched from the yield in YieldUntil, the handler sends and waits entirely within that
    // yield.
    owner.Bind(wxEVT_THREAD, [&](wxThreadEvent &) {
        ran = true;
        core.SendCommand(CONN_RAW, "*IDN?\n");
        answered = core.WaitRxCompleteLineWithTimeout(CONN_RAW, 3000);
    });
    // Queued rather than called, so that only the yield below dispatches it.
    wxQueueEvent(&owner, new wxThreadEvent);
    // The handler runs to its end inside Yield, so once `ran` is seen, `answered` already holds
    // the wait's result.
    ASSERT_TRUE(YieldUntil([&] { return ran; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(core.RxBuffer(), "XLD-33\n");
    core.CloseCommunication(CONN_RAW);
}

TEST_F(RawChannelTest, SystemErrorQuery)
{
    CFakePeer peer("127.0.60.3");
    ASSERT_TRUE(peer.Listening());
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    ASSERT_TRUE(core.OpenCommunication(CONN_RAW, "127.0.60.3"));
    const struct {
        std::vector<CFakePeer::Piece> answer;
        bool result;
        int64_t code;
        wxString text;
    } cases[] = {
        {{{"-113,\"Undefined header\"\n"}}, true, -113, "Undefined header\n"},
        {{{"0,\"No error\"\r\n"}}, true, 0, "No error\r\n"},
        {{{"no comma here\n"}}, true, 7, "before"},       // came, but not of the form: unchanged
        {{{"abc,\"Not a number\"\n"}}, true, 7, "before"},
        {{}, false, 7, "before"},                          // never answers: false at the deadline
    };
    // Each round gives the peer a new answer and fills code, text and buffer with values the query
    // must replace or clear.
    for (const auto &c : cases) {
        peer.AnswerEachLineWith(c.answer);
        // Text the query must discard before it asks, so leftovers cannot pass for the answer. For
        // example, "-113,\"Undefined header\"\n" gives code -113 and text "Undefined header\n":
        // the quotes go and the line ending stays.
        core.RxBuffer() = "stale";
        int64_t code = 7;
        wxString text = "before";
        EXPECT_EQ(core.GetSystemError(CONN_RAW, code, text), c.result) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(core.RxBuffer().Find("stale"), wxNOT_FOUND) << "the buffer is emptied first";
    }
    // One query line per case, including the case that gets no answer.
    EXPECT_EQ(peer.Lines().size(), std::size(cases));
    EXPECT_EQ(peer.Lines().front(), "SYST:ERR?");
    core.CloseCommunication(CONN_RAW);

    // The legacy driver has no error queue to ask.
    int64_t code = 5;
    wxString text = "x";
    core.RxBuffer() = "stale";
    // For the legacy kind it returns false without sending, yet still sets code to 0, empties text
    // and empties the buffer.
    EXPECT_FALSE(core.GetSystemError(CONN_LEGACYOLD, code, text));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(core.RxBuffer(), "");
}

TEST_F(RawChannelTest, PeerThatClosesMidWriteEndsTheWriteWithFailure)
{
    CFakePeer peer("127.0.60.4");
    ASSERT_TRUE(peer.Listening());
    // The peer closes after 64 KiB, far short of the 32 MiB image, so the write has to end
    // part-way.
    peer.CloseAfterReceiving(64 * 1024);
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    ASSERT_TRUE(core.OpenCommunication(CONN_RAW, "127.0.60.4"));

    const std::vector<uint8_t> image(32 * 1024 * 1024, 'x');
    // The count of bytes sent before the failure: zero or more, never the whole image.
    const int64_t written = core.WriteAllSocketClient(image.data(), image.size());
    EXPECT_GE(written, 0);
    EXPECT_LT(written, static_cast<int64_t>(image.size()));
    // A 4 MiB command on the dead connection is reported as a failed send.
    EXPECT_FALSE(core.SendCommand(CONN_RAW, wxString('y', 4 * 1024 * 1024) + "\n"));
    core.CloseCommunication(CONN_RAW);

    EXPECT_EQ(core.WriteAllSocketClient(image.data(), 10), -1) << "no socket any more";
}

TEST_F(RawChannelTest, HostThatDoesNotResolveIsReportedAndGetsNoSocket)
{
    {
        // The silent channel reports the unresolved name only in the log.
        CTestIo silentIo(true, true);
    auto &silent = silentIo.channel;
        EXPECT_FALSE(silent.OpenCommunication(CONN_RAW, "no-such-device"));
        EXPECT_FALSE(silent.IsOpen(CONN_RAW));
        const std::string log = LogText();
        EXPECT_NE(log.find("OpenComm() CONN_RAW"), std::string::npos) << log;
        EXPECT_NE(log.find("Invalid Hostname"), std::string::npos) << log;
    }
    // Checked after the silent channel is gone, so nothing it did at destruction could show a box
    // either.
    EXPECT_TRUE(boxes.shown.empty()) << "a silent run shows no box";

    CTestIo windowedIo(false, false);
    auto &windowed = windowedIo.channel;
    EXPECT_FALSE(windowed.OpenCommunication(CONN_RAW, "no-such-device"));
    EXPECT_FALSE(windowed.IsOpen(CONN_RAW));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].message, "Invalid Hostname");
    EXPECT_EQ(boxes.shown[0].caption, "Message");
    EXPECT_EQ(boxes.shown[0].style, wxOK | wxCENTRE);
}

TEST_F(RawChannelTest, RefusedConnectionIsNotConnectedAndKeepsItsSocketUntilClosed)
{
    CTestIo coreIo(true, true);
    auto &core = coreIo.channel;
    // Nothing listens on this address, so the connect is refused. The open reports failure, but
    // the socket object stays: IsOpen is true and sends fail until CloseCommunication.
    EXPECT_FALSE(core.OpenCommunication(CONN_RAW, "127.0.60.250"));
    EXPECT_TRUE(core.IsOpen(CONN_RAW));
    EXPECT_FALSE(core.SendCommand(CONN_RAW, "*IDN?\n"));
    core.CloseCommunication(CONN_RAW);
    EXPECT_FALSE(core.IsOpen(CONN_RAW));
    const std::string log = LogText();
    EXPECT_NE(log.find("Connecting ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Not connected"), std::string::npos) << log;
}

TEST_F(RawChannelTest, KindsOutsideTheFourOpenNothingAndTimeOutOnTheClock)
{
    // The wait's deadline is measured on this clock, and exactly 1000 ms of it must pass.
    CFakeClock clock;
    SetClock(&clock);
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    // For CONN_UNDEF and the out-of-range 7, Connection still records the kind; opening fails,
    // while sending and closing report success.
    for (const auto kind : {CONN_UNDEF, static_cast<tag_eConnection>(7)}) {
        EXPECT_FALSE(core.OpenCommunication(kind, "127.0.60.5"));
        EXPECT_EQ(core.Connection(), kind);
        EXPECT_TRUE(core.SendCommand(kind, "*IDN?\n")) << "nothing to send is no failure";
        EXPECT_FALSE(core.Received(kind));
        const wxLongLong start = clock.NowMillis();
        EXPECT_FALSE(core.WaitRxCompleteLineWithTimeout(kind, 1000));
        EXPECT_EQ(clock.NowMillis() - start, 1000) << "the wait ends at its deadline";
        EXPECT_TRUE(core.CloseCommunication(kind));
    }
}
