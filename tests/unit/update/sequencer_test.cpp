// The update sequencer driven tick by tick with a fake clock and a fake
// device: the channel operations are overridden, everything else is the
// real core.
#include "app/appcore.h"
#include "app/clock.h"
#include "app/dialogs.h"
#include "app/logger.h"
#include "app/retcodes.h"
#include "process.h"
#include "scratch.h"
#include "ui/progressgauge.h"
#include "ui/statusblink.h"
#include "update/progresssink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <wx/event.h>

using namespace testsupport;

namespace {

class SteppingClock : public IClock {
public:
    wxLongLong NowMillis() override { return now; }
    void SleepMillis(unsigned long ms) override { now += static_cast<long>(ms); }
    int64_t now = 5000000;
};

class RecordingGauge : public IProgressGauge {
public:
    void SetValue(int value) override { values.push_back(value); }
    int GetValue() const override { return values.empty() ? 0 : values.back(); }
    std::vector<int> values;
};

class RecordingStatusLine : public IStatusLine {
public:
    void ShowStatusText(const wxString &text) override { shown.push_back(text.ToStdString()); }
    void RememberBackground() override {}
    void SetAlertBackground() override {}
    void RestoreBackground() override {}
    std::vector<std::string> shown;
};

// Answers boxes with OK and remembers them.
class RecordingBoxes : public IMessageBox {
public:
    int Show(const wxString &message, const wxString &caption, long style, wxWindow *) override
    {
        shown.push_back(caption.ToStdString() + ": " + message.ToStdString());
        styles.push_back(style);
        if (onShow)
            onShow();
        return wxOK;
    }
    std::vector<std::string> shown;
    std::vector<long> styles;
    std::function<void()> onShow;
};

struct ErrorAnswer {
    bool answered;
    int64_t code;
    const char *text;
};

// A device behind the channel operations. Every call is written to `calls`
// with the tick it happened in.
class FakeDeviceCore : public CAppCore {
public:
    FakeDeviceCore(wxEvtHandler *owner, bool silent, tag_eConnection kind, const wxString &resource,
        const wxString &identity, const wxString &firmware, const wxString &exchange = "")
        : CAppCore(owner, false, silent, resource, firmware, exchange)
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
    std::deque<ErrorAnswer> errorAnswers; // then: answered, 0
    std::function<bool()> reachable = [] { return true; };
    wxString statusAnswer = "\"Success\"\n";
    bool visaWriteOk = true;

    // What happened.
    std::vector<std::string> calls;
    std::vector<uint64_t> rawBlocks;
    size_t rawBlocksTaken = SIZE_MAX; // blocks the device takes whole; then it stops reading
    RecordingGauge gauge;
    RecordingStatusLine statusLine;
    int tick = 0;
    int closeRequests = 0;
    unsigned long tickMs = 0; // fake time that passes between two ticks

    void Tick()
    {
        ++tick;
        Clock().SleepMillis(tickMs);
        UpdateSequencerTick();
    }
    // The device drops off as soon as it is watched flashing, and is back at once.
    void RebootAtFirstProbe()
    {
        reachable = [this] { return m_eStateUpd != ST_UPD_FLASH; };
    }
    int TicksInState(tag_eStateUpd state, int limit = 100)
    {
        int n = 0;
        while (m_eStateUpd == state && n < limit) {
            Tick();
            ++n;
        }
        return n;
    }
    void RunUntil(tag_eStateUpd state, int limit = 100)
    {
        for (int n = 0; m_eStateUpd != state && n < limit; ++n)
            Tick();
    }
    bool Called(const std::string &what) const
    {
        return std::find(calls.begin(), calls.end(), what) != calls.end();
    }

    CDeviceInfo *GetDeviceInCharge(wxString &resource, wxString &firmware) override
    {
        if (m_bSilent)
            return CAppCore::GetDeviceInCharge(resource, firmware);
        resource = record.m_strResource;
        firmware.clear();
        return &record;
    }
    wxString IdentifyDevice(tag_eConnection, const wxString &) override { return identity; }
    void OpenVisaResourceManager() override {}
    void CloseVisaResourceManager() override {}
    bool OpenCommunication(tag_eConnection kind, const wxString &address) override
    {
        m_eConnection = kind;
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
        if (command == "SYST:FWUP:STAT?\n")
            m_strRxBuffer += statusAnswer;
        return true;
    }
    bool WaitRxCompleteLineWithTimeout(tag_eConnection, uint64_t) override
    {
        return m_strRxBuffer.Contains("\n");
    }
    bool GetSystemError(tag_eConnection, int64_t &code, wxString &text) override
    {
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
        return static_cast<int64_t>(rawBlocks.size() <= rawBlocksTaken ? length : length / 3);
    }
    bool CanConnectToHost(const char *host) override
    {
        calls.push_back(std::string("probe ") + host);
        return reachable();
    }
    bool CanCommunicateWithVisaResource(const wxString &) override { return reachable(); }
    void RequestClose() override { ++closeRequests; }

protected:
    IProgressGauge *GetProgressGauge() override { return &gauge; }
    IStatusLine *GetStatusLine() override { return &statusLine; }
    bool WriteFirmwareOverVisa(const uint8_t *, uint64_t size) override
    {
        calls.push_back("viWrite " + std::to_string(size));
        return visaWriteOk;
    }
    void ReopenVisaSession(const wxString &) override { calls.push_back("viOpen"); }
};

// Writes down what a silent run's progress display is told.
class RecordingSink : public IUpdateProgressSink {
public:
    void OnPhase(UpdatePhase phase) override
    {
        if (phases.empty() || phases.back() != UpdatePhaseName(phase))
            phases.push_back(UpdatePhaseName(phase));
    }
    void OnProgress(const UpdateProgress &progress) override { progresses.push_back(progress); }
    void OnStatus(const wxString &text) override { statuses.push_back(text.ToStdString()); }
    void OnReport(const wxString &text) override { report = text.ToStdString(); }
    void OnEnd(int) override {}
    std::vector<std::string> phases, statuses;
    std::vector<UpdateProgress> progresses;
    std::string report;
};

const char kXld[] = "Quendel&Vastrom,XLD-33,100101,1.0.0";
const char kXla[] = "Quendel&Vastrom,XLA33T,100104,1.0.0";
const char kUsb[] = "USB0::0x3E71::0x0123::100101::INSTR";

class SequencerTest : public ::testing::Test {
protected:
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
        const std::string header = "*CLS;:SYST:FWUP #6000000";
        const std::string path = dir / "sized.qvu";
        WriteFile(path, "PK" + std::string(messageSize - header.size() - 1 - 2, 'z'));
        return path;
    }

    ScratchDir dir;
    SteppingClock clock;
    RecordingBoxes boxes;
    wxEvtHandler owner;
    std::string firmware;
};

} // namespace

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
        FakeDeviceCore core(&owner, false, CONN_RAW, "Network/LAN (127.0.70.1)", kXld, FirmwareForMessageOf(c.messageSize));
        core.record.m_strAddress = "127.0.70.1";
        core.StartUpdate();
        core.RunUntil(ST_UPD_TXFER);
        ASSERT_EQ(core.m_nTxSize, c.messageSize);
        const int firstTxferTick = core.tick + 1;
        const int ticks = core.TicksInState(ST_UPD_TXFER);
        EXPECT_EQ(core.rawBlocks, c.blocks) << c.messageSize;
        EXPECT_EQ(ticks, c.queryTick) << c.messageSize;
        EXPECT_TRUE(core.Called("SYST:ERR? @" + std::to_string(firstTxferTick + c.queryTick - 1))) << c.messageSize;
        EXPECT_EQ(core.m_eStateUpd, ST_UPD_FLASH);
        EXPECT_EQ(core.m_nProgress, 5 * static_cast<int>(c.blocks.size()));
        EXPECT_TRUE(core.Called("open 127.0.70.1")) << "the record's address is opened";
    }
}

TEST_F(SequencerTest, RawTransferThatEndsShortStopsTheUpdateWithoutWaitingOrAskingForAReport)
{
    FakeDeviceCore core(&owner, false, CONN_RAW, "Network/LAN (127.0.70.1)", kXld, FirmwareForMessageOf(1000000));
    core.record.m_strAddress = "127.0.70.1";
    core.rawBlocksTaken = 4;
    core.StartUpdate();
    core.RunUntil(ST_UPD_TXFER);
    EXPECT_EQ(core.TicksInState(ST_UPD_TXFER), 5);
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_CLOSECOMM) << "the fifth block went out short";
    core.RunUntil(ST_UPD_IDLE);
    core.Tick();
    EXPECT_EQ(core.rawBlocks.size(), 5u) << "nothing more is sent";
    for (const std::string &call : core.calls)
        EXPECT_EQ(call.rfind("SYST:ERR?", 0), std::string::npos) << "no error query after a cut transfer";
    EXPECT_FALSE(core.Called("send SYST:FWUP:STAT?\n")) << "no report is asked for";
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(core.statusLine.shown.back(), "Update failed: Network/LAN (127.0.70.1) stopped taking the firmware");
    EXPECT_EQ(std::count(core.gauge.values.begin(), core.gauge.values.end(), 100), 0);
    EXPECT_EQ(core.gauge.values.back(), 0);
}

TEST_F(SequencerTest, FlashDeadlineInTheTickTheDeviceDropsOffGoesToRebootThenTimesOut)
{
    FakeDeviceCore core(&owner, true, CONN_VISA, kUsb, kXld, firmware);
    bool online = true;
    core.reachable = [&] { return online; };
    core.StartUpdate();
    core.RunUntil(ST_UPD_FLASH);
    core.Tick();
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_FLASH) << "still answering, time left";
    clock.now += 130000; // exactly the XLD flash time since the transfer
    online = false;
    core.Tick();
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_REBOOT) << "the reachability test comes last";
    core.Tick();
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_CLOSECOMM) << "the shared deadline has passed";
    core.RunUntil(ST_UPD_UNDEF, 10);
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS) << "the report is still read and counts";
}

TEST_F(SequencerTest, DeviceThatNeverDropsOffOrNeverComesBackEndsAtTheDeadline)
{
    for (const bool neverDropsOff : {true, false}) {
        FakeDeviceCore core(&owner, true, CONN_VISA, "TCPIP0::127.0.70.2::inst0::INSTR", kXld, firmware);
        core.reachable = [&] { return neverDropsOff; };
        core.statusAnswer = "\"Firmware update in progress\"\n";
        core.StartUpdate();
        core.RunUntil(ST_UPD_FLASH);
        const tag_eStateUpd waiting = neverDropsOff ? ST_UPD_FLASH : ST_UPD_REBOOT;
        core.Tick();
        for (int i = 0; i < 5; ++i) {
            clock.now += 25000;
            core.Tick();
            EXPECT_EQ(core.m_eStateUpd, waiting) << neverDropsOff;
        }
        clock.now += 5000; // 130 s after the transfer
        core.Tick();
        EXPECT_EQ(core.m_eStateUpd, ST_UPD_CLOSECOMM) << neverDropsOff;
        EXPECT_TRUE(core.Called("probe 127.0.70.2")) << "the host of the TCPIP resource is probed";
        core.RunUntil(ST_UPD_IDLE, 10);
        EXPECT_TRUE(core.Called("send SYST:FWUP:STAT?\n")) << "the report is read all the same";
        EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED) << neverDropsOff;
        EXPECT_EQ(core.m_strUpdFailure,
            neverDropsOff ? "" : "Update failed: TCPIP0::127.0.70.2::inst0::INSTR did not come back")
            << "a device that answers has its report to tell";
    }
}

TEST_F(SequencerTest, ProgressInEachPhaseOfAWindowedVisaUpdate)
{
    FakeDeviceCore core(&owner, false, CONN_VISA, kUsb, kXld, firmware);
    bool online = true;
    core.reachable = [&] { return online; };
    core.StartUpdate();
    core.RunUntil(ST_UPD_TXFER);
    EXPECT_EQ(core.gauge.values.back(), 0);
    core.Tick();
    EXPECT_EQ(core.gauge.values, (std::vector<int>{0, 0, 0, 0, 5, 10, 10})) << "5 before the write, 10 after";
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_FLASH);

    clock.now += 65000;
    core.Tick();
    EXPECT_EQ(core.m_nProgress, 65);
    online = false;
    core.Tick();
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_REBOOT);
    clock.now += 13000;
    core.Tick();
    EXPECT_EQ(core.m_nProgress, 85); // (52 s left of 130 s) x -25 + 95
    online = true;
    core.Tick();
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_UPAGAIN);
    EXPECT_TRUE(core.Called("viOpen")) << "a USB device's session is opened again";
    clock.now += 5000;
    core.Tick();
    EXPECT_EQ(core.m_nProgress, 97);
    clock.now += 5000;
    core.Tick();
    EXPECT_EQ(core.m_nProgress, 99);
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_CLOSECOMM);
    core.Tick();
    EXPECT_EQ(core.m_nProgress, 100) << "closing adds one";
    core.Tick(); // ST_UPD_READSTATUS
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "Firmware Update Status: After execution of firmware update the device reports:\n\nSuccess");
    EXPECT_EQ(boxes.styles[0], wxOK | wxICON_INFORMATION);
    core.Tick(); // ST_UPD_FINISH
    EXPECT_TRUE(core.m_tmrScan.IsRunning()) << "a windowed update rescans 1.5 s later";
    core.m_tmrScan.Stop();
    core.Tick();
    EXPECT_EQ(core.gauge.values.back(), 100);
    core.Tick();
    EXPECT_EQ(core.gauge.values.back(), 0);
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_IDLE);
    EXPECT_FALSE(core.m_tmrUpdate.IsRunning());
    EXPECT_EQ(core.closeRequests, 0) << "only a silent run ends itself";
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
}

TEST_F(SequencerTest, ATickArrivingInsideAnotherTickReturnsAtOnce)
{
    FakeDeviceCore core(&owner, false, CONN_VISA, kUsb, kXld, firmware);
    core.errorAnswers = {{true, -300, "Device-specific error;flash verification failed"}};
    tag_eStateUpd seenInside = ST_UPD_UNDEF;
    size_t callsBefore = 0, callsAfter = 0;
    boxes.onShow = [&] {
        callsBefore = core.calls.size();
        core.Tick(); // a timer event delivered by the box's own event loop
        seenInside = core.m_eStateUpd;
        callsAfter = core.calls.size();
    };
    core.StartUpdate();
    core.RunUntil(ST_UPD_FINISH);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], "Error: Error while downloading firmware\nDevice-specific error;flash verification failed");
    EXPECT_EQ(seenInside, ST_UPD_TXFER) << "the nested tick did no work";
    EXPECT_EQ(callsAfter, callsBefore);
    core.RunUntil(ST_UPD_IDLE);
    EXPECT_EQ(GetProcessRetCode(), RET_UPDATE_FAILED);
}

TEST_F(SequencerTest, LegacyModeCheckOutcomes)
{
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
        boxes.shown.clear();
        FakeDeviceCore core(&owner, false, CONN_VISA, kUsb, kXla, firmware);
        core.errorAnswers = c.answers;
        core.StartUpdate();
        core.RunUntil(ST_UPD_CHKLEGLOCK);
        core.Tick();
        EXPECT_EQ(core.m_eStateUpd, c.next) << c.name;
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name;
        EXPECT_EQ(!boxes.shown.empty() && boxes.shown[0].rfind("Hint: Sensor is in LEGACY mode.", 0) == 0, c.hint)
            << c.name;
        if (c.next == ST_UPD_CLOSECOMM) {
            core.RunUntil(ST_UPD_IDLE);
            EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name << ": kept to the end, no report read";
            EXPECT_FALSE(core.Called("send SYST:FWUP:STAT?\n")) << c.name;
        }
    }
}

TEST_F(SequencerTest, EarlyEndsOfAWindowedUpdate)
{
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
        FakeDeviceCore core(&owner, false, CONN_VISA, kUsb, kXld, c.firmware);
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
        WriteFile(exchange, "older file\n");
        FakeDeviceCore core(&owner, true, CONN_VISA, kUsb, kXld, firmware, exchange);
        core.opens = c.opens;
        core.statusAnswer = c.answer;
        core.RebootAtFirstProbe();
        core.tickMs = 2000;
        core.StartUpdate();
        core.RunUntil(ST_UPD_IDLE, 30);
        core.Tick();
        EXPECT_EQ(GetProcessRetCode(), c.retCode) << c.name;
        EXPECT_EQ(ReadFile(exchange), c.file) << c.name;
        EXPECT_EQ(core.closeRequests, 1) << c.name;
        EXPECT_TRUE(core.gauge.values.empty()) << c.name << ": silent mode shows no progress";
        EXPECT_TRUE(boxes.shown.empty()) << c.name;
        EXPECT_EQ(core.m_silentDevice.m_eConnection, CONN_UNDEF) << "reset at the end";
    }
}

// What a silent run's progress display learns: each phase before its work,
// the gauge's value and the time left of the wait at the end of each tick,
// the status texts, the device's report. The run itself is the same.
TEST_F(SequencerTest, AFollowedSilentRunTellsEachPhaseTheTimeLeftAndTheReport)
{
    FakeDeviceCore core(&owner, true, CONN_VISA, kUsb, kXld, firmware);
    RecordingSink sink;
    core.SetProgressSink(&sink);
    bool online = true;
    core.reachable = [&] { return online; };
    core.StartUpdate();
    core.RunUntil(ST_UPD_FLASH);
    EXPECT_EQ(sink.progresses.back().sentBytes, core.m_nTxSize) << "all of the message went out";
    EXPECT_EQ(sink.progresses.back().percent, 10);
    core.Tick();
    EXPECT_EQ(sink.progresses.back().remainingMs, 130000);
    clock.now += 30000;
    online = false;
    core.Tick();
    EXPECT_EQ(core.m_eStateUpd, ST_UPD_REBOOT);
    clock.now += 20000;
    core.Tick();
    EXPECT_EQ(sink.progresses.back().remainingMs, 80000) << "the flash deadline, on the fake clock";
    online = true;
    core.Tick();
    EXPECT_EQ(sink.progresses.back().remainingMs, -1) << "the tick that ends the wait set the next deadline";
    core.Tick();
    EXPECT_EQ(sink.progresses.back().remainingMs, 10000) << "the ready time";
    clock.now += 10000;
    core.RunUntil(ST_UPD_IDLE, 10);
    core.Tick();

    EXPECT_EQ(sink.phases, (std::vector<std::string>{"opening", "transfer", "flashing", "reboot", "ready", "closing",
                               "report", ""}));
    EXPECT_EQ(sink.report, "Success");
    for (const char *status : {"Reading firmware file", "Downloading firmware to device...",
             "Flash Programming - Please wait ...", "Closing communication channel"})
        EXPECT_NE(std::find(sink.statuses.begin(), sink.statuses.end(), status), sink.statuses.end()) << status;
    EXPECT_EQ(GetProcessRetCode(), RET_SUCCESS);
    EXPECT_EQ(core.closeRequests, 1);
    EXPECT_TRUE(core.Called("viWrite " + std::to_string(core.m_nTxSize))) << "the fake's one write";
}
