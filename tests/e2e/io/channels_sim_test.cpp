// The channel operations against a real qvsim, with the VISA library found
// and loaded as the program loads it: identity over every kind, a long answer
// read whole, the error queue, and a device that never answers.
// Addresses 127.0.61.0/24 belong to these tests (tests/README.md).
#include "app/appcore.h"
#include "base/logger.h"
#include "lab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/dynlib.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Six hundred characters, set as the status report of lan1 and usb1. The long-answer test expects
// it back whole, so the channel has to gather it across however many reads it takes.
const std::string kLongReport(600, 'R');

nlohmann::json LabJson()
{
    // These are three devices. lan1 is reached over raw, socket and VXI-11 at 127.0.61.1. mute has
    // no status report, so a status query to it never gets an answer. usb1 is reached by its USB
    // resource. The long report is spliced between the raw-string pieces.
    return nlohmann::json::parse(R"({"devices":[
  {"name":"lan1","kind":"LAN","address":"127.0.61.1","model":"XLC2-18","serial":"610001","firmware":"1.0.0",
   "status_report":")" + kLongReport + R"("},
  {"name":"mute","kind":"LAN","address":"127.0.61.2","model":"XLD-33","serial":"610003","firmware":"1.0.0",
   "no_status_report":true},
  {"name":"usb1","kind":"USB","resource":"USB0::0x3E71::0x0123::610002::INSTR","model":"XLD-33",
   "serial":"610002","firmware":"1.0.0","status_report":")" + kLongReport + R"("}
]})");
}

class SimulatorChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lab.UseFromThisProcess();
        std::string error;
        ASSERT_TRUE(lab.Start(LabJson(), error)) << error;
    }
    void TearDown() override
    {
        lab.Stop();
        // The logger is closed after the lab stops. The identity test reads the log file this
        // logger wrote during the test.
        CWylLogger::Close();
    }
    // A core with the VISA library found under its own name, as at start-up.
    std::unique_ptr<CAppCore> MakeCore(bool silent)
    {
        // Both silent flags follow the one argument, and the three strings are empty.
        auto core = std::make_unique<CAppCore>(&owner, silent, silent, "", "", "");
        // The order matters: the resource manager can only be opened once CheckVisa has found the
        // library. The expectation records a failure but still returns the core.
        core->Libraries().CheckVisa();
        EXPECT_TRUE(core->Libraries().IsVisaAvailable());
        core->Libraries().OpenVisaResourceManager();
        return core;
    }
    // The lab serves VXI-11 only where it may take port 111 (root does).
    bool HasVxi11() const
    {
        // Any lab event whose text mentions "no VXI-11" means the lab could not take port 111.
        for (const auto &event : lab.Events())
            if (event.value("text", "").find("no VXI-11") != std::string::npos)
                return false;
        return true;
    }
    // Asks and waits; the answer without the line feeds that end it.
    static wxString Ask(CChannel &core, tag_eConnection kind, const wxString &query, uint64_t timeoutMs = 3000)
    {
        // The buffer is cleared first so the answer holds only this query's reply. If the send
        // fails, the wait is skipped and "<no answer>" is returned.
        core.RxBuffer().clear();
        if (!core.SendCommand(kind, query) || !core.WaitRxCompleteLineWithTimeout(kind, timeoutMs))
            return "<no answer>";
        wxString answer = core.RxBuffer();
        // Every trailing line feed is stripped, so "abc\n\n" comes back as "abc".
        while (answer.EndsWith("\n"))
            answer.RemoveLast();
        return answer;
    }

    ScratchDir dir;
    Lab lab{dir};
    wxEvtHandler owner;
};

struct Channel {
    tag_eConnection kind;
    const char *resource;
    const char *identity;
};

// Raw, socket and VXI-11 all reach lan1 and expect its identity. Only the USB resource reaches
// usb1.
const Channel kRaw = {CONN_RAW, "127.0.61.1", "Quendel&Vastrom,XLC2-18,610001,1.0.0"};
const Channel kSocket = {CONN_VISA, "TCPIP0::127.0.61.1::5025::SOCKET", "Quendel&Vastrom,XLC2-18,610001,1.0.0"};
const Channel kUsb = {CONN_VISA, "USB0::0x3E71::0x0123::610002::INSTR", "Quendel&Vastrom,XLD-33,610002,1.0.0"};
const Channel kVxi11 = {CONN_VISA, "TCPIP0::127.0.61.1::inst0::INSTR", "Quendel&Vastrom,XLC2-18,610001,1.0.0"};

} // namespace

TEST_F(SimulatorChannelTest, IdentityOverEveryKindOfChannel)
{
    auto app = MakeCore(/*silent=*/true);
    CChannel *core = &app->UpdateChannel();
    std::vector<Channel> channels = {kRaw, kSocket, kUsb};
    // The VXI-11 channel is tried only where the lab serves it.
    if (HasVxi11())
        channels.push_back(kVxi11);
    for (const Channel &c : channels) {
        ASSERT_TRUE(core->OpenCommunication(c.kind, c.resource)) << c.resource;
        EXPECT_EQ(Ask(*core, c.kind, "*IDN?\n"), c.identity) << c.resource;
        EXPECT_TRUE(core->CloseCommunication(c.kind));
    }
    // Each channel was closed in the loop, so neither kind is left open.
    EXPECT_FALSE(core->IsOpen(CONN_VISA));
    EXPECT_FALSE(core->IsOpen(CONN_RAW));

    // Serial 999999 is not in the lab, so the open fails.
    EXPECT_FALSE(core->OpenCommunication(CONN_VISA, "USB0::0x3E71::0x0123::999999::INSTR"));
    EXPECT_FALSE(core->IsOpen(CONN_VISA));
    EXPECT_FALSE(core->OpenCommunication(CONN_RAW, "127.0.61.99")) << "nobody listens there";
    // A close after the failed raw open; its result is not checked.
    core->CloseCommunication(CONN_RAW);

    // The log must hold lines from both the successful and the failed opens. "m_viSession == 0"
    // and "Not connected" come from the failures.
    const std::string log(ReadFile(std::string(CWylLogger::LogFilePath().utf8_str())));
    for (const char *line : {"OpenComm() CONN_RAW", "Connected", "OpenComm() CONN_VISA",
             "CONN_VISA Res = USB0::0x3E71::0x0123::610002::INSTR", "viOpen() returns 0x00000000",
             "OpenComm() m_viSession != 0", "OpenComm() m_viSession == 0", "Not connected"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The other channels were tried; the VXI-11 row counts as skipped, not passed.
    if (!HasVxi11())
        TINDRA_SKIP_OR_FAIL_IN_CI("the lab serves no VXI-11 here (port 111 needs root): its channel was not tried");
}

TEST_F(SimulatorChannelTest, AnswerLongerThanOneReadArrivesWhole)
{
    auto app = MakeCore(/*silent=*/false);
    CChannel *core = &app->UpdateChannel();
    for (const Channel &c : {kRaw, kSocket, kUsb}) {
        ASSERT_TRUE(core->OpenCommunication(c.kind, c.resource)) << c.resource;
        EXPECT_EQ(Ask(*core, c.kind, "SYST:FWUP:STAT?\n"), kLongReport) << c.resource;
        core->CloseCommunication(c.kind);
    }
}

TEST_F(SimulatorChannelTest, ErrorQueueAfterAQueryTheDeviceDoesNotKnow)
{
    auto app = MakeCore(/*silent=*/false);
    CChannel *core = &app->UpdateChannel();
    // The mute device, over raw and over socket. The empty identity is not used here.
    for (const Channel &c : {Channel{CONN_RAW, "127.0.61.2", ""}, Channel{CONN_VISA, "TCPIP0::127.0.61.2::5025::SOCKET", ""}}) {
        ASSERT_TRUE(core->OpenCommunication(c.kind, c.resource)) << c.resource;
        // No answer ever comes: the wait ends with false.
        EXPECT_EQ(Ask(*core, c.kind, "SYST:FWUP:STAT?\n", 500), "<no answer>") << c.resource;
        int64_t code = 0;
        wxString text;
        // The unknown query leaves -113 in the device's error queue.
        EXPECT_TRUE(core->GetSystemError(c.kind, code, text)) << c.resource;
        EXPECT_EQ(code, -113) << c.resource;
        EXPECT_TRUE(text.StartsWith("Undefined header")) << c.resource << ": " << text;
        // Unlike Ask, the error text keeps its line end.
        EXPECT_TRUE(text.EndsWith("\n")) << "the text keeps its line end";
        // GetSystemError reads through the receive buffer and leaves the device's answer there.
        EXPECT_NE(core->RxBuffer().Find("-113,"), wxNOT_FOUND) << "the answer stays in the buffer";
        core->CloseCommunication(c.kind);
    }
}
