// The update sequencer driven tick by tick with a fake clock and a fake
// device behind its channel, probes and host.
#include "buildtree.h"
#include "base/clock.h"
#include "boxseam.h"
#include "fakeclock.h"
#include "base/dialogs.h"
#include "base/logger.h"
#include "base/retcodes.h"
#include "base/runoptions.h"
#include "discovery/probes.h"
#include "io/channel.h"
#include "io/iohost.h"
#include "io/libraries.h"
#include "io/rawsocket.h"
#include "process.h"
#include "scratch.h"
#include "ui/progressgauge.h"
#include "update/progresssink.h"
#include "update/sequencer.h"
#include "update/updatehost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <deque>
#include <set>
#include <functional>
#include <cstdlib>
#include <wx/dynlib.h>
#include <wx/event.h>

using namespace testsupport;

namespace {

// Keeps every value that was set. GetValue gives the last one, or 0 before any was set, so a test
// can check both the whole history and where the gauge ended.
class RecordingGauge : public IProgressGauge {
public:
    void SetValue(int value) override { values.push_back(value); }
    int GetValue() const override { return values.empty() ? 0 : values.back(); }
    std::vector<int> values;
};

// The status texts a windowed update shows, in order.
struct RecordingStatusLine {
    // Filled only by windowed runs: SETSTATUS below skips it when the options say silent.
    std::vector<std::string> shown;
};

// One scripted answer to a SYST:ERR? query. With answered false the query gets no answer, and code
// and text are left untouched.
struct ErrorAnswer {
    bool answered;
    int64_t code;
    const char *text;
};

// A device behind the channel, the probes and the window: the sequencer's
// three collaborators in one fake. Every call is written to `calls` with the
// tick it happened in.
class FakeDeviceRig : public IUpdateHost, public IChannel, public IDeviceProbes {
public:
    // The options carry the silent flag, resource, firmware and exchange file. The record and the
    // identity both take the given identity, so IdentifyDevice agrees with the record unless a
    // test changes one of them.
    FakeDeviceRig(bool silent, tag_eConnection kind, const wxString &resource, const wxString &identity,
        const wxString &firmware, const wxString &exchange = "")
        : options{silent, false, resource, firmware, exchange, false, wxString(), false}
    {
        record.m_eConnection = kind;
        record.m_strResource = resource;
        record.m_strIdentity = identity;
        this->identity = identity;
    }

    // Knobs.
    CDeviceInfo record;
    wxString identity;
    bool opens = true;
    // Consumed one per error query; once the queue is empty each query gets an answer of 0, "No
    // error".
    std::deque<ErrorAnswer> errorAnswers; // then: answered, 0
    // Consulted by both the VISA probe and the host probe, so a test switches it to script when
    // the device drops off and when it comes back.
    std::function<bool()> reachable = [] { return true; };
    // Checked before reachable, so a closed port fails even while the device is on.
    std::set<unsigned short> closedPorts; // ports the device never opens, whether it is on or not
    // Appended to the receive buffer each time the status query is sent; an empty answer means no
    // line ever arrives.
    wxString statusAnswer = "\"Success\"\n";
    bool visaWriteOk = true;
    bool linkBroken = false; // the channel's session broke (asked after an unanswered query)

    // What happened.
    std::vector<std::string> calls;
    std::vector<std::string> warnings;
    std::vector<uint64_t> rawBlocks;
    // With SIZE_MAX every block is taken whole. With N, block N+1 and later report only a third of
    // their length written, which is a short write.
    size_t rawBlocksTaken = SIZE_MAX; // blocks the device takes whole; then it stops reading
    RecordingGauge gauge;
    RecordingStatusLine statusLine;
    int tick = 0;
    int closeRequests = 0;
    bool updateTimerRunning = false;
    std::vector<int> scanTimerStarts;
    // Each Tick first sleeps this long on the installed clock, so a test with a nonzero value lets
    // the sequencer's waits run out over ticks.
    unsigned long tickMs = 0; // fake time that passes between two ticks

    CRunOptions options;
    CDriverLibraries libraries; // none loaded
    CSharedLegacySession legacySession;
    // Declared after every member it refers to, so libraries, legacySession and options are
    // already built when it is constructed; the rig itself serves as host, channel and probes.
    CUpdateSequencer sequencer{*this, *this, *this, libraries, legacySession, options};

    tag_eStateUpd State() const { return sequencer.State(); }
    void StartUpdate() { sequencer.StartUpdate(); }
    void Tick()
    {
        // The counter goes up before the tick runs, so calls recorded during a tick carry that
        // tick's number.
        ++tick;
        Clock().SleepMillis(tickMs);
        sequencer.UpdateSequencerTick();
    }
    // The device drops off as soon as it is watched flashing, and is back at once.
    void RebootAtFirstProbe()
    {
        // The device answers in every state except ST_UPD_FLASH: the first probe while flashing
        // fails, and the next one, made in ST_UPD_REBOOT, succeeds.
        reachable = [this] { return State() != ST_UPD_FLASH; };
    }
    // A sequencer still in `state` after `limit` ticks is stuck: that fails.
    int TicksInState(tag_eStateUpd state, int limit = 100)
    {
        // The count includes the tick that left the state: ten blocks and the error query give 11.
        int n = 0;
        while (State() == state && n < limit) {
            Tick();
            ++n;
        }
        if (State() == state)
            ADD_FAILURE() << "still in state " << state << " after " << limit << " ticks";
        return n;
    }
    // A sequencer that has not reached `state` after `limit` ticks is stuck: that fails.
    void RunUntil(tag_eStateUpd state, int limit = 100)
    {
        // Does nothing if the state has already been reached, and stops on the tick that reaches
        // it.
        for (int n = 0; State() != state && n < limit; ++n)
            Tick();
        if (State() != state)
            ADD_FAILURE() << "state " << state << " not reached in " << limit << " ticks; stuck in " << State();
    }
    bool Called(const std::string &what) const
    {
        return std::find(calls.begin(), calls.end(), what) != calls.end();
    }

    // The host.
    void SetProgressSink(IUpdateProgressSink *sink)
    {
        // The rig needs the sink to forward status texts, and the sequencer needs it for phases
        // and progress.
        progressSink = sink;
        sequencer.SetProgressSink(sink);
    }
    // As the program's SETSTATUS: a status text also goes to whoever follows the update.
    bool SETSTATUS(const wxString &text) override
    {
        // The sink hears every status text, silent or not; only the windowed status line is
        // conditional.
        if (progressSink)
            progressSink->OnStatus(text);
        if (!options.m_bSilent)
            statusLine.shown.push_back(text.ToStdString());
        return true;
    }
    void ShowProgress(int value) override { gauge.SetValue(value); }
    wxWindow *GetDialogParent() override { return nullptr; }
    void EnableElementsOnUpdate(bool) override {}
    wxString TakeFirmwarePathForUpdate() override { return options.m_strSilentFirmware; }
    CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware) override
    {
        // A silent run hands out the sequencer's own SilentDevice and fills resource and firmware
        // from the options. A windowed run gets the rig's record with the firmware left empty;
        // TakeFirmwarePathForUpdate supplies the options' firmware path.
        if (options.m_bSilent) {
            resource = options.m_strSilentResource;
            firmware = options.m_strSilentFirmware;
            return &sequencer.SilentDevice();
        }
        resource = record.m_strResource;
        firmware.clear();
        return &record;
    }
    wxString SelectedDeviceText() override { return record.m_strResource; }
    void ShowDeviceIdentity(const wxString &, const wxString &) override {}
    void WarnCaller(const wxString &text) override { warnings.push_back(text.ToStdString()); }
    void RequestClose() override { ++closeRequests; }
    void StartUpdateTimer(int) override { updateTimerRunning = true; }
    void StopUpdateTimer() override { updateTimerRunning = false; }
    void StartScanTimerOnce(int delayMs) override { scanTimerStarts.push_back(delayMs); }

    // The channel.
    bool OpenCommunication(tag_eConnection, const wxString &address) override
    {
        calls.push_back("open " + address.ToStdString());
        return opens;
    }
    bool CloseCommunication(tag_eConnection) override
    {
        calls.push_back("close");
        return true;
    }
    bool SendCommand(tag_eConnection, const wxString &command) override
    {
        calls.push_back("send " + command.ToStdString());
        // Only the status query queues an answer. Received and WaitRxCompleteLineWithTimeout
        // report true once a line feed is in the buffer, so an empty statusAnswer never completes
        // a line.
        if (command == "SYST:FWUP:STAT?\n")
            rxBuffer += statusAnswer;
        return true;
    }
    bool Received(tag_eConnection) override { return rxBuffer.Contains("\n"); }
    bool WaitRxCompleteLineWithTimeout(tag_eConnection, uint64_t) override { return rxBuffer.Contains("\n"); }
    bool GetSystemError(tag_eConnection, int64_t &code, wxString &text) override
    {
        // The tick number tells a test in which tick the error query was made.
        calls.push_back("SYST:ERR? @" + std::to_string(tick));
        ErrorAnswer answer{true, 0, "No error"};
        if (!errorAnswers.empty()) {
            answer = errorAnswers.front();
            errorAnswers.pop_front();
        }
        if (answer.answered) {
            code = answer.code;
            text = answer.text;
        }
        return answer.answered;
    }
    int64_t WriteAllSocketClient(const uint8_t *, uint64_t length) override
    {
        rawBlocks.push_back(length);
        // The write reports its full length while the block count is within rawBlocksTaken, and a
        // third of it afterwards; 100000 becomes 33333.
        return static_cast<int64_t>(rawBlocks.size() <= rawBlocksTaken ? length : length / 3);
    }
    bool WriteFirmwareOverVisa(const uint8_t *, uint64_t size, const PieceSent &) override
    {
        calls.push_back("viWrite " + std::to_string(size));
        return visaWriteOk;
    }
    void ReopenVisaSession(const wxString &) override { calls.push_back("viOpen"); }
    // Dropping pending input empties the buffer that the status answer is queued in.
    void DiscardPendingInput(tag_eConnection) override { rxBuffer.clear(); }
    bool LinkBroken(tag_eConnection) override { return linkBroken; }
    wxString &RxBuffer() override { return rxBuffer; }

    // The probes.
    wxString IdentifyDevice(tag_eConnection, const wxString &) override { return identity; }
    bool CanCommunicateWithVisaResource(const wxString &) override { return reachable(); }
    bool CanConnectToHost(const char *host, unsigned short port) override
    {
        calls.push_back(std::string("probe ") + host + (port == kScpiRawPort ? "" : ":" + std::to_string(port)));
        return !closedPorts.count(port) && reachable();
    }

private:
    wxString rxBuffer;
    IUpdateProgressSink *progressSink = nullptr;
};

// Writes down what a silent run's progress display is told.
class RecordingSink : public IUpdateProgressSink {
public:
    // Consecutive reports of the same phase are collapsed, so phases lists each stretch of a phase
    // once.
    void OnPhase(UpdatePhase phase) override
    {
        if (phases.empty() || phases.back() != UpdatePhaseName(phase))
            phases.push_back(UpdatePhaseName(phase));
    }
    void OnProgress(const UpdateProgress &progress) override { progresses.push_back(progress); }
    void OnStatus(const wxString &text) override { statuses.push_back(text.ToStdString()); }
    void OnReport(const wxString &text) override { report = text.ToStdString(); }
    void OnReportWritten(bool) override {}
    void OnEnd(int) override {}
    std::vector<std::string> phases, statuses;
    std::vector<UpdateProgress> progresses;
    std::string report;
};

// The two identities and the USB resource used below. kXla is the identity of the runs that pass
// through ST_UPD_CHKLEGLOCK.
const char kXld[] = "Quendel&Vastrom,XLD-33,100101,1.0.0";
const char kXla[] = "Quendel&Vastrom,XLA33T,100104,1.0.0";
const char kUsb[] = "USB0::0x3E71::0x0123::100101::INSTR";

class SequencerTest : public ::testing::Test {
protected:
    // Each test starts in the scratch environment with the fake clock, scripted message boxes and
    // the return code reset to RET_NO_UPDATE_STARTED, so any other code at the end was set by the
    // run. The default firmware is 1000 bytes that start with "PK".
    void SetUp() override
    {
        dir.ApplyIsolatedEnv();
        SetClock(&clock);
        SetMessageBoxSeam(&boxes);
        SetProcessRetCode(RET_NO_UPDATE_STARTED);
        firmware = dir / "XLD-x_1.1.0.qvu";
        WriteFile(firmware, "PK" + std::string(998, 'z'));
    }
    void TearDown() override
    {
        SetMessageBoxSeam(nullptr);
        SetClock(nullptr);
        CWylLogger::Close();
    }
    // A file whose download message is exactly `messageSize` bytes long.
    std::string FirmwareForMessageOf(uint64_t messageSize)
    {
        // The header is a sample with a seven-character length field, so the size is exact only
        // for images whose length has six digits. The message is header + image + line feed, and
        // the image is "PK" plus filler: for 1000000, 24 + (2 + 999973) + 1 = 1000000.
        const std::string header = "*CLS;:SYST:FWUP #6000000";
        const std::string path = dir / "sized.qvu";
        WriteFile(path, "PK" + std::string(messageSize - header.size() - 1 - 2, 'z'));
        return path;
    }

    ScratchDir dir;
    CFakeClock clock;
    CScriptedBoxes boxes;
    std::string firmware;
};

} // namespace

// The block size is a tenth of the message, truncated. 1000000 bytes go out as ten blocks of
// 100000, and the error query takes an eleventh tick. 1000005 bytes need an eleventh block of the
// 5 left over, and the query lands in tick 12. Progress rises by 5 per block: 50 and 55.
TEST_F(SequencerTest, RawTransferGoesOutInTenthsOneBlockPerTickThenTheErrorQuery)
{
    const struct {
        uint64_t messageSize;
        std::vector<uint64_t> blocks;
        int queryTick; // among the ticks in ST_UPD_TXFER
    } cases[] = {
        {1000000, std::vector<uint64_t>(10, 100000), 11},
        {1000005, [] { auto b = std::vector<uint64_t>(10, 100000); b.push_back(5); return b; }(), 12},
    };
    for (const auto &c : cases) {
        FakeDeviceRig core(false, CONN_RAW, "Network/LAN (127.0.70.1)", kXld, FirmwareForMessageOf(c.messageSize));
        core.record.m_strAddress = "127.0.70.1";
        core.StartUpdate();
        core.RunUntil(ST_UPD_TXFER);
        ASSERT_EQ(core.sequencer.TxSize(), c.messageSize);
        // Ticks in ST_UPD_TXFER are counted from this one, so the query's tick is firstTxferTick +
        // queryTick - 1.
        const int firstTxferTick = core.tick + 1;
        const int ticks = core.TicksInState(ST_UPD_TXFER);
        EXPECT_EQ(core.rawBlocks, c.blocks) << c.messageSize;
        EXPECT_EQ(ticks, c.queryTick) << c.messageSize;
        EXPECT_TRUE(core.Called("SYST:ERR? @" + std::to_string(firstTxferTick + c.queryTick - 1))) << c.messageSize;
        EXPECT_EQ(core.State(), ST_UPD_FLASH);
        EXPECT_EQ(core.sequencer.Progress(), 5 * static_cast<int>(c.blocks.size()));
        EXPECT_TRUE(core.Called("open 127.0.70.1")) << "the record's address is opened";
    }
}

TEST_F(SequencerTest, RawTransferThatEndsShortStopsTheUpdateWithoutWaitingOrAskingForAReport)
{
    FakeDeviceRig core(false, CONN_RAW, "Network/LAN (127.0.70.1)", kXld, FirmwareForMessageOf(1000000));
    core.record.m_strAddress = "127.0.70.1";
    // Four blocks are taken whole and the fifth comes back short, so the transfer ends in its
    // fifth tick and goes straight to closing.
    core.rawBlocksTaken = 4;
    core.StartUpdate();
    core.RunUntil(ST_UPD_TXFER);
    EXPECT_EQ(core.TicksInState(ST_UPD_TXFER), 5);
    EXPECT_EQ(core.State(), ST_UPD_CLOSECOMM) << "the fifth block went out short";
    core.RunUntil(ST_UPD_IDLE);
    // An extra tick after ST_UPD_IDLE shows that nothing more is sent once the run is over.
    core.Tick();
    EXPECT_EQ(core.rawBlocks.size(), 5u) << "nothing more is sent";
    for (const std::string &call : core.calls)
        EXPECT_EQ(call.rfind("SYST:ERR?", 0), std::string::npos) << "no error query after a cut transfer";
    EXPECT_FALSE(core.Called("send SYST:FWUP:STAT?\n")) << "no report is asked for";
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(core.statusLine.shown.back(), "Update failed: Network/LAN (127.0.70.1) stopped taking the firmware");
    EXPECT_EQ(std::count(core.gauge.values.begin(), core.gauge.values.end(), 100), 0);
    // The gauge never reached 100 and was set back to 0 at the end.
    EXPECT_EQ(core.gauge.values.back(), 0);
}

TEST_F(SequencerTest, FlashDeadlineInTheTickTheDeviceDropsOffGoesToRebootThenTimesOut)
{
    // A silent VISA run. The deadline is 130 s after the transfer. In the tick that reaches it the
    // device is already gone, so the move to ST_UPD_REBOOT happens first, and the following tick
    // finds the same deadline passed and closes. The report is still read, and its "Success" makes
    // the run succeed.
    FakeDeviceRig core(true, CONN_VISA, kUsb, kXld, firmware);
    bool online = true;
    core.reachable = [&] { return online; };
    core.StartUpdate();
    core.RunUntil(ST_UPD_FLASH);
    core.Tick();
    EXPECT_EQ(core.State(), ST_UPD_FLASH) << "still answering, time left";
    clock.Advance(130000); // exactly the XLD flash time since the transfer
    online = false;
    core.Tick();
    EXPECT_EQ(core.State(), ST_UPD_REBOOT) << "the reachability test comes last";
    core.Tick();
    EXPECT_EQ(core.State(), ST_UPD_CLOSECOMM) << "the shared deadline has passed";
    core.RunUntil(ST_UPD_IDLE, 10);
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS) << "the report is still read and counts";
}

TEST_F(SequencerTest, DeviceThatNeverDropsOffOrNeverComesBackEndsAtTheDeadline)
{
    // The waits run out at 5 x 25 s + 5 s = 130 s. A device that never drops off stays in
    // ST_UPD_FLASH, and one that drops off and never returns stays in ST_UPD_REBOOT. Either way
    // the run closes at the deadline and reads a report saying the update is still in progress, so
    // it fails; only the device that never came back gets a failure text.
    for (const bool neverDropsOff : {true, false}) {
        FakeDeviceRig core(true, CONN_VISA, "TCPIP0::127.0.70.2::inst0::INSTR", kXld, firmware);
        core.reachable = [&] { return neverDropsOff; };
        core.statusAnswer = "\"Firmware update in progress\"\n";
        core.StartUpdate();
        core.RunUntil(ST_UPD_FLASH);
        const tag_eStateUpd waiting = neverDropsOff ? ST_UPD_FLASH : ST_UPD_REBOOT;
        core.Tick();
        for (int i = 0; i < 5; ++i) {
            clock.Advance(25000);
            core.Tick();
            EXPECT_EQ(core.State(), waiting) << neverDropsOff;
        }
        clock.Advance(5000); // 130 s after the transfer
        core.Tick();
        EXPECT_EQ(core.State(), ST_UPD_CLOSECOMM) << neverDropsOff;
        EXPECT_TRUE(core.Called("probe 127.0.70.2")) << "the host of the TCPIP resource is probed";
        core.RunUntil(ST_UPD_IDLE, 10);
        EXPECT_TRUE(core.Called("send SYST:FWUP:STAT?\n")) << "the report is read all the same";
        EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED) << neverDropsOff;
        EXPECT_EQ(core.sequencer.UpdFailure(),
            neverDropsOff ? "" : "Update failed: TCPIP0::127.0.70.2::inst0::INSTR did not come back")
            << "a device that answers has its report to tell";
    }
}

// A LAN instrument that serves only its VISA protocol never opens the SCPI
// port: it counts as back when its resource's own port takes a connection.
TEST_F(SequencerTest, DeviceWithoutTheScpiPortIsBackWhenItsResourcePortAnswers)
{
    // Each row pairs a resource with the probe of its own port, which is taken from the resource:
    // a default for hislip0 and inst0, and the given 4999 for "hislip1,4999".
    const struct {
        const char *resource;
        const char *ownProbe;
    } rows[] = {
        {"TCPIP0::127.0.70.3::hislip0::INSTR", "probe 127.0.70.3:4880"},
        {"TCPIP::127.0.70.3::hislip1,4999", "probe 127.0.70.3:4999"},
        {"TCPIP0::127.0.70.3::inst0::INSTR", "probe 127.0.70.3:111"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.resource);
        FakeDeviceRig core(true, CONN_VISA, row.resource, kXld, firmware);
        // The SCPI raw port stays closed for every row, while reachable still lets the resource's
        // own port answer.
        core.closedPorts = {kScpiRawPort};
        bool online = true;
        core.reachable = [&] { return online; };
        core.StartUpdate();
        core.RunUntil(ST_UPD_FLASH);
        core.Tick();
        EXPECT_EQ(core.State(), ST_UPD_FLASH) << "its own port answers while it flashes";
        online = false;
        core.Tick();
        EXPECT_EQ(core.State(), ST_UPD_REBOOT);
        online = true;
        core.Tick();
        EXPECT_EQ(core.State(), ST_UPD_UPAGAIN) << "back long before the deadline";
        EXPECT_TRUE(core.Called("probe 127.0.70.3")) << "the SCPI port is asked first";
        EXPECT_TRUE(core.Called(row.ownProbe));
        // Moves the clock past the device's ready time, so the run can go on to the end.
        clock.Advance(20000); // past its time to get ready
        core.RunUntil(ST_UPD_IDLE, 100);
        EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
    }
    // A device whose SCPI port answers is counted back after that probe alone, and its resource
    // port is never tried.
    FakeDeviceRig scpi(true, CONN_VISA, "TCPIP0::127.0.70.4::hislip0::INSTR", kXld, firmware);
    scpi.StartUpdate();
    scpi.RunUntil(ST_UPD_FLASH);
    scpi.Tick();
    scpi.Tick();
    EXPECT_TRUE(scpi.Called("probe 127.0.70.4"));
    EXPECT_FALSE(scpi.Called("probe 127.0.70.4:4880")) << "a device with the SCPI port open is asked nothing more";
}

TEST_F(SequencerTest, ProgressInEachPhaseOfAWindowedVisaUpdate)
{
    // A windowed VISA update followed through every phase on the gauge. The whole transfer is one
    // write in one tick: 5 before it and 10 after it. The flash wait then reads 65 at 65 s of the
    // 130 s.
    FakeDeviceRig core(false, CONN_VISA, kUsb, kXld, firmware);
    bool online = true;
    core.reachable = [&] { return online; };
    core.StartUpdate();
    core.RunUntil(ST_UPD_TXFER);
    EXPECT_EQ(core.gauge.values.back(), 0);
    core.Tick();
    EXPECT_EQ(core.gauge.values, (std::vector<int>{0, 0, 0, 0, 5, 10, 10})) << "5 before the write, 10 after";
    EXPECT_EQ(core.State(), ST_UPD_FLASH);

    clock.Advance(65000);
    core.Tick();
    EXPECT_EQ(core.sequencer.Progress(), 65);
    online = false;
    core.Tick();
    EXPECT_EQ(core.State(), ST_UPD_REBOOT);
    clock.Advance(13000);
    core.Tick();
    // 65 s + 13 s = 78 s are gone, 52 s left: 52/130 = 0.4, 0.4 x -25 = -10, and -10 + 95 = 85.
    // The reboot wait thus runs from 70 with all time left to 95 with none left.
    EXPECT_EQ(core.sequencer.Progress(), 85); // (52 s left of 130 s) x -25 + 95
    online = true;
    core.Tick();
    EXPECT_EQ(core.State(), ST_UPD_UPAGAIN);
    // A USB device's VISA session is opened again once the device is back.
    EXPECT_TRUE(core.Called("viOpen")) << "a USB device's session is opened again";
    clock.Advance(5000);
    core.Tick();
    // The ready wait of 10 s goes from 95 toward 99: 97 after 5 s and 99 after 10 s, when the run
    // moves to closing.
    EXPECT_EQ(core.sequencer.Progress(), 97);
    clock.Advance(5000);
    core.Tick();
    EXPECT_EQ(core.sequencer.Progress(), 99);
    EXPECT_EQ(core.State(), ST_UPD_CLOSECOMM);
    core.Tick();
    EXPECT_EQ(core.sequencer.Progress(), 100) << "closing adds one";
    core.Tick(); // ST_UPD_READSTATUS
    // The device's "Success" report is shown to the windowed user in one information box.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].Line(), "Firmware Update Status: After execution of firmware update the device reports:\n\nSuccess");
    EXPECT_EQ(boxes.shown[0].style, wxOK | wxICON_INFORMATION);
    core.Tick(); // ST_UPD_FINISH
    // Only the windowed run schedules a rescan, once, 1500 ms later.
    EXPECT_EQ(core.scanTimerStarts, std::vector<int>{1500}) << "a windowed update rescans 1.5 s later";
    core.Tick();
    // The full gauge is shown for one tick and then set back to 0, as the run reaches ST_UPD_IDLE
    // with its timer stopped.
    EXPECT_EQ(core.gauge.values.back(), 100);
    core.Tick();
    EXPECT_EQ(core.gauge.values.back(), 0);
    EXPECT_EQ(core.State(), ST_UPD_IDLE);
    EXPECT_FALSE(core.updateTimerRunning);
    EXPECT_EQ(core.closeRequests, 0) << "only a silent run ends itself";
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}

// The error query after a completed write gets no answer. The gauge ends at 6: the 5 set before
// the write and one for the close.
TEST_F(SequencerTest, UnansweredErrorQueryAfterTheDownload)
{
    // A write can end well while the rest of the message still sits in
    // buffers on the way: the device that broke the link but still answers
    // did not take it; one that broke it and is gone may be flashing.
    const struct {
        const char *name;
        bool linkBroken;
        bool reachable;
        tag_eStateUpd next;
    } cases[] = {
        {"link broken, device still answers", true, true, ST_UPD_CLOSECOMM},
        {"link broken, device gone", true, false, ST_UPD_FLASH},
        {"no answer in time, link kept", false, true, ST_UPD_FLASH},
    };
    for (const auto &c : cases) {
        FakeDeviceRig core(false, CONN_VISA, kUsb, kXld, firmware);
        core.errorAnswers = {{false, 0, ""}};
        core.linkBroken = c.linkBroken;
        core.reachable = [&] { return c.reachable; };
        core.StartUpdate();
        core.RunUntil(ST_UPD_TXFER);
        core.Tick();
        // A device that breaks the link but still answers has not taken the message, so the run
        // closes as failed without asking for a report. A device that is gone, or one that just
        // did not answer in time, is treated as flashing.
        EXPECT_EQ(core.State(), c.next) << c.name;
        if (c.next != ST_UPD_CLOSECOMM)
            continue;
        core.RunUntil(ST_UPD_IDLE);
        EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED) << c.name;
        EXPECT_FALSE(core.Called("send SYST:FWUP:STAT?\n")) << c.name;
        EXPECT_EQ(core.statusLine.shown.back(), "Update failed: USB0::0x3E71::0x0123::100101::INSTR stopped taking the firmware");
        EXPECT_EQ(core.gauge.values.back(), 6) << "where it failed, and one for the close";
    }
}

TEST_F(SequencerTest, SilentRunWithoutAnyVisaLibrarySaysWhichWereTried)
{
    // No VISA library is loaded and the channel does not open. The one warning lists every library
    // name tried, and the return cause gives the short form.
    FakeDeviceRig core(true, CONN_VISA, kUsb, kXld, firmware); // no library loaded
    core.opens = false;
    core.StartUpdate();
    core.RunUntil(ST_UPD_IDLE);
    EXPECT_EQ(GetProcessRetCode(), RET_NO_CHANNEL);
    ASSERT_EQ(core.warnings.size(), 1u);
    EXPECT_EQ(core.warnings[0], "none of the VISA libraries could be loaded (tried " +
        CDriverLibraries::VisaLibraryNamesText().ToStdString() + ")");
    EXPECT_NE(core.warnings[0].find("libQvVisa.so"), std::string::npos);
    EXPECT_EQ(GetProcessRetCause(), "no VISA library could be loaded");
}

TEST_F(SequencerTest, ATickArrivingInsideAnotherTickReturnsAtOnce)
{
    FakeDeviceRig core(false, CONN_VISA, kUsb, kXld, firmware);
    // The scripted error makes the sequencer show a box while it is in ST_UPD_TXFER; the box's
    // hook then delivers a tick from inside that one.
    core.errorAnswers = {{true, -300, "Device-specific error;flash verification failed"}};
    tag_eStateUpd seenInside = ST_UPD_UNDEF;
    size_t callsBefore = 0, callsAfter = 0;
    boxes.onShow = [&] {
        callsBefore = core.calls.size();
        core.Tick(); // a timer event delivered by the box's own event loop
        seenInside = core.State();
        callsAfter = core.calls.size();
    };
    core.StartUpdate();
    core.RunUntil(ST_UPD_FINISH);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].Line(), "Error: Error while downloading firmware\nDevice-specific error;flash verification failed");
    // The nested tick returns without any call to the device and without a change of state, and
    // the run ends normally after the box is closed.
    EXPECT_EQ(seenInside, ST_UPD_TXFER) << "the nested tick did no work";
    EXPECT_EQ(callsAfter, callsBefore);
    core.RunUntil(ST_UPD_IDLE);
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
}

TEST_F(SequencerTest, LegacyModeCheckOutcomes)
{
    // The answers are consumed in order by the successive error queries of the legacy check. A
    // "clean" check and the tolerated fail-safe answer go on to the transfer. -113 at the first or
    // the second command means locked, with the hint box. No answer at all fails the check, unless
    // a later answer shows the lock. 200 answers of -350 never let the queue run empty, which also
    // ends as locked.
    const struct {
        const char *name;
        std::deque<ErrorAnswer> answers;
        int retCode;
        bool hint;
        tag_eStateUpd next;
    } cases[] = {
        {"clean", {}, RET_UPDATE_FAILED, false, ST_UPD_TXFER},
        {"fail-safe tolerated", {{true, 0, ""}, {true, -221, "Settings conflict;FAIL SAFE MODE"}}, RET_UPDATE_FAILED,
            false, ST_UPD_TXFER},
        {"locked", {{true, 0, ""}, {true, -113, "Undefined header"}}, RET_LEGACY_LOCKED, true, ST_UPD_CLOSECOMM},
        {"locked, second command", {{true, 0, ""}, {true, 0, ""}, {true, 0, ""}, {true, -113, "Undefined header"}},
            RET_LEGACY_LOCKED, true, ST_UPD_CLOSECOMM},
        {"no answer", {{true, 0, ""}, {false, 0, ""}}, RET_LEGACY_CHECK_NO_ANSWER, false, ST_UPD_CLOSECOMM},
        {"no answer, then locked", {{false, 0, ""}, {true, -113, "Undefined header"}}, RET_LEGACY_LOCKED, true,
            ST_UPD_CLOSECOMM},
        {"queue never empties", std::deque<ErrorAnswer>(200, ErrorAnswer{true, -350, "Queue overflow"}),
            RET_LEGACY_LOCKED, true, ST_UPD_CLOSECOMM},
    };
    for (const auto &c : cases) {
        // The box seam belongs to the fixture and is shared by every case, so it is cleared before
        // each one.
        boxes.shown.clear();
        FakeDeviceRig core(false, CONN_VISA, kUsb, kXla, firmware);
        core.errorAnswers = c.answers;
        core.StartUpdate();
        core.RunUntil(ST_UPD_CHKLEGLOCK);
        core.Tick();
        EXPECT_EQ(core.State(), c.next) << c.name;
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name;
        EXPECT_EQ(!boxes.shown.empty() && boxes.shown[0].Line().rfind("Hint: Sensor is in LEGACY mode.", 0) == 0, c.hint)
            << c.name;
        // A run that ends at the check keeps its return code to the end and never reads a report.
        if (c.next == ST_UPD_CLOSECOMM) {
            core.RunUntil(ST_UPD_IDLE);
            EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name << ": kept to the end, no report read";
            EXPECT_FALSE(core.Called("send SYST:FWUP:STAT?\n")) << c.name;
        }
    }
}

TEST_F(SequencerTest, EarlyEndsOfAWindowedUpdate)
{
    // Starts with "XX" rather than "PK", so it exists but is rejected as the wrong kind of file.
    WriteFile(dir / "notzip.qvu", "XX");
    const struct {
        const char *name;
        wxString firmware;
        bool opens;
        const char *status;
        int retCode;
    } cases[] = {
        {"empty path", "  ", true, "Error: A filename must be given for 'Firmware'", RET_UPDATE_FAILED},
        {"missing file", dir / "none.qvu", true, "Error: The specified 'Firmware' file does not exist",
            RET_UPDATE_FAILED},
        {"not an archive", dir / "notzip.qvu", true, "Error: The selected device needs an *.QVU file",
            RET_UPDATE_FAILED},
        {"channel does not open", firmware, false, "Update failed: USB0::0x3E71::0x0123::100101::INSTR could not be opened",
            RET_NO_CHANNEL},
    };
    for (const auto &c : cases) {
        // Each case ends the run before any transfer: a blank path, a missing file, a file of the
        // wrong kind, a channel that does not open. The last status text names the failure, no box
        // is shown, the gauge never reaches 100, and the run ends at 0.
        FakeDeviceRig core(false, CONN_VISA, kUsb, kXld, c.firmware);
        core.opens = c.opens;
        core.StartUpdate();
        core.RunUntil(ST_UPD_IDLE);
        core.Tick();
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name;
        EXPECT_FALSE(core.Called("send SYST:FWUP:STAT?\n")) << c.name;
        EXPECT_EQ(std::count(core.gauge.values.begin(), core.gauge.values.end(), 100), 0)
            << c.name << ": a failed update never shows the full gauge";
        EXPECT_EQ(core.gauge.values.back(), 0) << c.name;
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        ASSERT_FALSE(core.statusLine.shown.empty());
        EXPECT_EQ(core.statusLine.shown.back(), c.status) << c.name << ": the failure is told and stays";
    }
}

TEST_F(SequencerTest, SilentRunWritesTheExchangeFileOnlyWhenTheReportIsRead)
{
    const std::string exchange = dir / "report.txt";
    const struct {
        const char *name;
        const char *answer;
        bool opens;
        std::string file;
        int retCode;
    } cases[] = {
        {"success", "\"Firmware update to version 1.1.0\",\"Success\"\n", true,
            "Firmware update to version 1.1.0\nSuccess\n", RET_SUCCESS},
        {"mismatch", "\"Success\",\"Model mismatch!\"\n", true, "Success\nModel mismatch!\n", RET_MISMATCH},
        {"no answer", "", true, "Unable to read the status of Firmware Update\n", RET_UPDATE_FAILED},
        {"unreachable", "", false, "older file\n", RET_NO_CHANNEL},
    };
    for (const auto &c : cases) {
        // The exchange file is rewritten before each case, so an unchanged "older file" shows that
        // this run did not write it.
        WriteFile(exchange, "older file\n");
        FakeDeviceRig core(true, CONN_VISA, kUsb, kXld, firmware, exchange);
        core.opens = c.opens;
        core.statusAnswer = c.answer;
        // With the reboot after the first probe and 2 s passing per tick, each wait runs out by
        // itself within the 30 ticks. The report's quoted fields go into the exchange file one per
        // line; a missing answer writes the "Unable to read" line; an unopened channel writes
        // nothing.
        core.RebootAtFirstProbe();
        core.tickMs = 2000;
        core.StartUpdate();
        core.RunUntil(ST_UPD_IDLE, 30);
        core.Tick();
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name;
        EXPECT_EQ(ReadFile(exchange), c.file) << c.name;
        // Each silent run asks once to close, shows no gauge and no box, and resets its
        // SilentDevice at the end.
        EXPECT_EQ(core.closeRequests, 1) << c.name;
        EXPECT_TRUE(core.gauge.values.empty()) << c.name << ": silent mode shows no progress";
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        EXPECT_EQ(core.sequencer.SilentDevice().m_eConnection, CONN_UNDEF) << "reset at the end";
    }
}

// The legacy driver's update engine and the legacy sensor channel share one
// session: the one the engine opens is the one the channel's operations use,
// and closing the engine ends it for both. A real channel over the stand-in
// driver, on the sequencer's own shared session.
TEST_F(SequencerTest, LegacyEngineSessionIsTheSensorChannelsSession)
{
    // A minimal IO host for the real channel: not silent, not logging, no waits or notices, and
    // its own event handler for sockets.
    class SilentIoHost : public IIoHost {
    public:
        bool SETSTATUS(const wxString &) override { return true; }
        bool IsSilent() const override { return false; }
        bool IsLogging() const override { return false; }
        void BeginDeviceWait() override {}
        void EndDeviceWait() override {}
        void ShowBusyNotice(const wxString &) override {}
        void HideBusyNotice() override {}
        wxEvtHandler *SocketEventOwner() override { return &owner; }
        wxEvtHandler owner;
    };
    ::setenv("FAKE_DRIVER_TRACE", (dir / "trace").c_str(), 1);
    const std::string legacyFirmware = dir / "XLA-Z17_1.1.0.xla";
    WriteFile(legacyFirmware, "fuhdr_01" + std::string(100, 'x'));
    {
        FakeDeviceRig rig(false, CONN_LEGACYOLD, "USB::0x3E71::0x0123::42", kXla, legacyFirmware);
        SilentIoHost ioHost;
        rig.libraries.UseLibraryFiles("", InBuildTree(FAKE_XLA_LIB));
        ASSERT_NE(rig.libraries.LegacyLib(), nullptr);
        CChannel channel(ioHost, rig.libraries, rig.legacySession);
        // A second sequencer over the real channel, sharing the rig's libraries and legacy
        // session; the rig serves only as host and probes.
        CUpdateSequencer sequencer(rig, channel, rig, rig.libraries, rig.legacySession, rig.options);
        sequencer.StartUpdate();
        for (int n = 0; sequencer.State() != ST_UPD_CHKLEGLOCK && n < 20; ++n)
            sequencer.UpdateSequencerTick();
        int64_t code = 0;
        wxString text;
        // The channel's error query is made after the update engine has opened its session, and it
        // uses that session.
        channel.GetSystemError(CONN_LEGACYOLD, code, text);
        for (int n = 0; sequencer.State() != ST_UPD_READSTATUS && n < 20; ++n)
            sequencer.UpdateSequencerTick();
        channel.GetSystemError(CONN_LEGACYOLD, code, text);
    }
    ::unsetenv("FAKE_DRIVER_TRACE");
    // Only the first error query reaches the driver, on the same session value that the update
    // later closes; the query made after the engine is closed adds no line.
    EXPECT_EQ(ReadFile(dir / "trace"), "XlaUpdateOpen USB::0x3E71::0x0123::42\n"
                                       "XlaEmptyAllBuffers 77\n"
                                       "XlaUpdateClose 77\n"
                                       "XlaCloseDriver \n");
}

// What a silent run's progress display learns: each phase before its work,
// the gauge's value and the time left of the wait at the end of each tick,
// the status texts, the device's report. The run itself is the same.
TEST_F(SequencerTest, AFollowedSilentRunTellsEachPhaseTheTimeLeftAndTheReport)
{
    // A silent VISA run followed through a progress sink. The run proceeds exactly as it would
    // without the sink, and the sink learns phases, progress, time left, statuses and the report.
    FakeDeviceRig core(true, CONN_VISA, kUsb, kXld, firmware);
    RecordingSink sink;
    core.SetProgressSink(&sink);
    bool online = true;
    core.reachable = [&] { return online; };
    core.StartUpdate();
    core.RunUntil(ST_UPD_FLASH);
    // The last progress before flashing counts every byte of the message as sent, at 10 percent.
    EXPECT_EQ(sink.progresses.back().sentBytes, core.sequencer.TxSize()) << "all of the message went out";
    EXPECT_EQ(sink.progresses.back().percent, 10);
    core.Tick();
    // The first flash tick reports the full 130 s wait.
    EXPECT_EQ(sink.progresses.back().remainingMs, 130000);
    clock.Advance(30000);
    online = false;
    core.Tick();
    EXPECT_EQ(core.State(), ST_UPD_REBOOT);
    clock.Advance(20000);
    core.Tick();
    // 30 s + 20 s have passed on the fake clock, leaving 130 - 50 = 80 s of the flash deadline.
    EXPECT_EQ(sink.progresses.back().remainingMs, 80000) << "the flash deadline, on the fake clock";
    online = true;
    core.Tick();
    // The tick that ends the wait reports -1; the next tick reports the 10 s ready time.
    EXPECT_EQ(sink.progresses.back().remainingMs, -1) << "the tick that ends the wait set the next deadline";
    core.Tick();
    EXPECT_EQ(sink.progresses.back().remainingMs, 10000) << "the ready time";
    clock.Advance(10000);
    core.RunUntil(ST_UPD_IDLE, 10);
    core.Tick();

    // Each phase appears once, in order, and an empty name follows the report phase at the end.
    EXPECT_EQ(sink.phases, (std::vector<std::string>{"opening", "transfer", "flashing", "reboot", "ready", "closing",
                               "report", ""}));
    EXPECT_EQ(sink.report, "Success");
    for (const char *status : {"Reading firmware file", "Downloading firmware to device...",
             "Flash Programming - Please wait ...", "Closing communication channel"})
        EXPECT_NE(std::find(sink.statuses.begin(), sink.statuses.end(), status), sink.statuses.end()) << status;
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
    EXPECT_EQ(core.closeRequests, 1);
    // The whole message goes to the device in a single VISA write.
    EXPECT_TRUE(core.Called("viWrite " + std::to_string(core.sequencer.TxSize()))) << "the fake's one write";
}
