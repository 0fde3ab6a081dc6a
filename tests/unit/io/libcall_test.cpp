// What the tool hands the driver libraries, seen by stand-ins that write
// every call to a trace file.
#include "buildtree.h"
#include "base/logger.h"
#include "io/drivertext.h"
#include "io/visacalls.h"
#include "io/xlacalls.h"
#include "iofakes.h"
#include "process.h"
#include "scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/dynlib.h>

using namespace testsupport;

namespace {

class LibraryCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.ApplyIsolatedEnv();
        ::setenv("FAKE_DRIVER_TRACE", (dir / "trace").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_DRIVER_TRACE");
        CWylLogger::Close();
    }
    std::string TakeTrace()
    {
        const std::string trace = ReadFile(dir / "trace");
        WriteFile(dir / "trace", "");
        return trace;
    }
    // The stand-in libraries loaded as if found at start-up.
    void Load(CTestIo &io)
    {
        io.libraries.UseLibraryFiles(InBuildTree(FAKE_VISA_LIB), InBuildTree(FAKE_XLA_LIB));
        ASSERT_TRUE(io.libraries.IsVisaAvailable() && io.libraries.LegacyLib()->IsLoaded());
        io.libraries.OpenVisaResourceManager();
    }

    ScratchDir dir;
    wxEvtHandler owner;
};

// A prefix of exactly 255 bytes that names a device by itself: cutting the
// longer string would open it.
wxString ResourceOfLength(size_t length)
{
    wxString resource = "USB0::0x3E71::0x0123::1::INSTR";
    resource.insert(8, wxString('0', 255 - resource.length()));
    return resource + wxString('X', length - 255);
}

} // namespace

TEST_F(LibraryCallTest, ResourceLongerThan255BytesIsRefusedNeverCut)
{
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    Load(coreIo);
    TakeTrace();
    for (const tag_eConnection kind : {CONN_VISA, CONN_LEGACYOLD, CONN_LEGACYNEW}) {
        EXPECT_FALSE(core.OpenCommunication(kind, ResourceOfLength(256))) << kind;
        EXPECT_EQ(TakeTrace(), "") << kind << ": the library never saw it";
        EXPECT_TRUE(core.OpenCommunication(kind, ResourceOfLength(255))) << kind;
        EXPECT_NE(TakeTrace().find(ResourceOfLength(255).ToStdString() + "\n"), std::string::npos) << kind;
        core.CloseCommunication(kind);
        TakeTrace();
    }
    EXPECT_FALSE(core.IsOpen(CONN_VISA));
    EXPECT_FALSE(core.IsOpen(CONN_LEGACYOLD));
}

TEST_F(LibraryCallTest, SocketSessionsEndTheirReadsAtALineFeed)
{
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    Load(coreIo);
    TakeTrace();
    // The stand-in opens with a warning, a positive completion code: a success.
    ASSERT_TRUE(core.OpenCommunication(CONN_VISA, "TCPIP0::dev1::5025::SOCKET"));
    EXPECT_EQ(TakeTrace(), "viOpen TCPIP0::dev1::5025::SOCKET\n"
                           "viSetAttribute 7 0x3FFF0018 10\n"
                           "viSetAttribute 7 0x3FFF0038 1\n");
    core.CloseCommunication(CONN_VISA);
    TakeTrace();
    ASSERT_TRUE(core.OpenCommunication(CONN_VISA, "TCPIP0::dev1::inst0::INSTR"));
    EXPECT_EQ(TakeTrace(), "viOpen TCPIP0::dev1::inst0::INSTR\n") << "END ends the reads of other sessions";
    EXPECT_TRUE(core.SendCommand(CONN_VISA, wxString('x', 1000) + "\n")) << "long commands are not cut";
    EXPECT_FALSE(core.Received(CONN_VISA)) << "the stand-in's reads time out";
    core.CloseCommunication(CONN_VISA);
}

TEST_F(LibraryCallTest, UnresolvedFunctionIsAFailedCall)
{
    wxDynamicLibrary visaLib(InBuildTree(FAKE_VISA_LIB));
    visa::ViUInt16 statusByte = 0;
    EXPECT_EQ(visa::ReadSTB(&visaLib, 7, &statusByte), visa::kCallUnresolved) << "the stand-in has no viReadSTB";
    EXPECT_FALSE(visa::Succeeded(visa::kCallUnresolved));
    EXPECT_EQ(visa::ReadSTB(nullptr, 7, &statusByte), visa::kCallUnresolved) << "no library at all";

    wxDynamicLibrary legacyLib(InBuildTree(FAKE_XLA_LIB));
    int64_t count = 5;
    EXPECT_EQ(xla::GetDeviceListLength(&legacyLib, &count), xla::kCallUnresolved);
    EXPECT_EQ(count, 5) << "outputs are left alone";
    EXPECT_EQ(xla::UpdateGetInfoText(&legacyLib, 1), "");

    // A legacy channel over a driver without send or data functions fails quietly.
    CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
    coreIo.libraries.UseLibraryFiles("", InBuildTree(FAKE_XLA_LIB));
    ASSERT_TRUE(core.OpenCommunication(CONN_LEGACYNEW, "USB::legacy::1"));
    EXPECT_FALSE(core.SendCommand(CONN_LEGACYNEW, "*IDN?\n"));
    EXPECT_FALSE(core.Received(CONN_LEGACYNEW));
    core.CloseCommunication(CONN_LEGACYNEW);
}

TEST(DriverText, BuffersAndAnswers)
{
    CDriverBuffer buffer;
    EXPECT_TRUE(ToDriverBuffer(wxString('a', 255), buffer));
    EXPECT_EQ(buffer.bytes[255], '\0');
    EXPECT_FALSE(ToDriverBuffer(wxString('a', 256), buffer));

    EXPECT_EQ(FromDriverBytes("abc\0def", 7), "abc") << "up to the first null";
    EXPECT_EQ(FromDriverBytes("abcdef", 3), "abc") << "never past the count";
    // Bytes the locale cannot read are kept one by one, the line feed with them.
    EXPECT_EQ(FromDriverBytes("\xff\xfe ok\n", 6), wxString(L"\u00ff\u00fe ok\n"));
}

// The driver queues typed results; every kind must be taken by its own
// reader (a wrong one leaves it at the head for ever) until the text comes.
TEST_F(LibraryCallTest, LegacyAnswerIsTheStringResultAfterEveryOtherKindIsDropped)
{
    CFakeClock clock;
    SetClock(&clock);
    ::setenv("FAKE_XLA_RESULTS", "8,5,0,4,2,9,3,6,7,10", 1);
    {
        CTestIo coreIo(false, false);
    auto &core = coreIo.channel;
        coreIo.libraries.UseLibraryFiles("", InBuildTree(FAKE_XLA_QUEUE_LIB));
        ASSERT_TRUE(core.OpenCommunication(CONN_LEGACYOLD, "USB::legacy::42"));
        ASSERT_TRUE(core.SendCommand(CONN_LEGACYOLD, "*IDN?\n"));
        const wxLongLong start = clock.NowMillis();
        EXPECT_TRUE(core.WaitRxCompleteLineWithTimeout(CONN_LEGACYOLD, 3000));
        EXPECT_EQ(core.RxBuffer(), "Quendel&Vastrom,XLA-Z,42,1.0\n");
        // The driver counted ten results; once the answer is in, the nine it
        // no longer has are not waited for.
        EXPECT_LT(clock.NowMillis() - start, 1000);
        core.CloseCommunication(CONN_LEGACYOLD);
    }
    ::unsetenv("FAKE_XLA_RESULTS");
    SetClock(nullptr);
    EXPECT_EQ(ReadFile(dir / "trace"), "XlaOpenSensor USB::legacy::42\n"
                                       "XlaSendCommand *IDN?\n\n"
                                       "take 8\ntake 5\ntake 0\ntake 4\ntake 2\ntake 9\ntake 3\ntake 6\ntake 7\n"
                                       "take 10\n"
                                       "XlaCloseSensor \n"
                                       "XlaCloseDriver \n");
}
