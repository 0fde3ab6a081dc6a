// What a silent run shows while it runs: the terminal line's texts, the JSON
// objects, and how often each is written while the transfer's pieces go out,
// timed by a fake clock.
#include "base/clock.h"
#include "fakeclock.h"
#include "app/progressjson.h"
#include "app/progressline.h"
#include "app/silentprogress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using nlohmann::json;

namespace {

// A FILE that writes into memory, read back as a string.
class MemoryFile {
public:
    // open_memstream updates m_pData and m_nSize only at fflush or fclose, so Text flushes before
    // reading them.
    MemoryFile() : m_pFile(open_memstream(&m_pData, &m_nSize)) {}
    ~MemoryFile()
    {
        // fclose comes before free because the stream may still write to or move the buffer until
        // it is closed.
        std::fclose(m_pFile);
        std::free(m_pData);
    }
    FILE *File() const { return m_pFile; }
    std::string Text()
    {
        std::fflush(m_pFile);
        return std::string(m_pData, m_nSize);
    }
    // Each line must be one JSON object; json::parse throws on anything else, which fails the
    // test.
    std::vector<json> JsonLines()
    {
        std::vector<json> objects;
        std::istringstream lines(Text());
        for (std::string line; std::getline(lines, line);)
            objects.push_back(json::parse(line));
        return objects;
    }

private:
    char *m_pData = nullptr;
    size_t m_nSize = 0;
    FILE *m_pFile;
};

// remainingMs -1 means the time left is unknown, and the line then shows no time.
UpdateProgress Progress(int percent, uint64_t sent = 0, uint64_t total = 0, int64_t remainingMs = -1)
{
    UpdateProgress p;
    p.percent = percent;
    p.sentBytes = sent;
    p.totalBytes = total;
    p.remainingMs = remainingMs;
    return p;
}

const char kUsb[] = "USB0::0x3E71::0x0123::700001::INSTR";

} // namespace

// Width 200 keeps every line uncut. 2000043 bytes show as "1.9 MiB", 655360 as "640 KiB", and
// 301234 B/s as "294 KiB/s". A rate of 0 leaves the rate out. Time is rounded up, so 125001 ms
// shows "2:06" and 59999 shows "1:00"; -1 leaves the time out.
TEST(ProgressLine, EachPhaseShowsWhatItKnows)
{
    const struct {
        UpdatePhase phase;
        UpdateProgress progress;
        uint64_t rate;
        const char *line;
    } cases[] = {
        {UpdatePhase::Opening, Progress(0), 0, "  0%  opening   USB0::0x3E71::0x0123::700001::INSTR"},
        {UpdatePhase::Transfer, Progress(5, 0, 2000043), 0, "  5%  transfer  0 B of 1.9 MiB sent"},
        {UpdatePhase::Transfer, Progress(5, 655360, 2000043), 301234, "  5%  transfer  640 KiB of 1.9 MiB sent, 294 KiB/s"},
        {UpdatePhase::Flashing, Progress(69, 0, 0, 125001), 0,
            " 69%  flashing  the device programs its flash, at most 2:06 left"},
        {UpdatePhase::Reboot, Progress(80, 0, 0, 59999), 0, " 80%  reboot    waiting for the device to come back, 1:00 left"},
        {UpdatePhase::Reboot, Progress(95, 0, 0, -1), 0, " 95%  reboot    waiting for the device to come back"},
        {UpdatePhase::Ready, Progress(97, 0, 0, 0), 0, " 97%  ready     the device gets ready, 0:00 left"},
        {UpdatePhase::Closing, Progress(100), 0, "100%  closing   closing the connection"},
        {UpdatePhase::Report, Progress(100), 0, "100%  report    reading the device's report"},
    };
    for (const auto &c : cases) {
        ProgressLineInput in;
        in.phase = c.phase;
        in.progress = c.progress;
        in.bytesPerSecond = c.rate;
        in.device = kUsb;
        EXPECT_EQ(FormatProgressLine(in, 200), c.line);
    }
}

// Width counts characters, not bytes. "  0%  opening   " is 16 columns, so width 27 keeps
// "TCPIP0::b", the two-byte "ä" as one column, and "c". Cutting never splits a character: three
// "ä" at width 2 keep four bytes.
TEST(ProgressLine, NeverWiderThanTheTerminalAllows)
{
    ProgressLineInput in;
    in.phase = UpdatePhase::Opening;
    in.device = "TCPIP0::b\xc3\xa4" "ckerei.example::inst0::INSTR"; // one two-byte character
    EXPECT_EQ(FormatProgressLine(in, 19), "  0%  opening   TCP");
    EXPECT_EQ(FormatProgressLine(in, 27), "  0%  opening   TCPIP0::b\xc3\xa4""c");
    EXPECT_EQ(CutToWidth("\xc3\xa4\xc3\xa4\xc3\xa4", 2), "\xc3\xa4\xc3\xa4");
}

// The shell sees the return code modulo 256, so -3 becomes 253 and -2 becomes 254.
TEST(ProgressLine, OutcomeTellsTheExitStatusTheShellSeesAndItsMeaning)
{
    EXPECT_EQ(FormatOutcomeLine(0), "Update succeeded: exit status 0, the device's report contains \"Success\".");
    EXPECT_EQ(FormatOutcomeLine(-3), "Update failed: exit status 253, the firmware file named with -f does not exist.");
    EXPECT_EQ(FormatOutcomeLine(-2),
        "Update failed: exit status 254, no device in charge, or its connection could not be opened.");
}

// Below 1024 counts whole bytes, KiB shows no decimal, and MiB shows one decimal. Negative time
// clamps to "0:00", and 1 ms rounds up to "0:01".
TEST(ProgressLine, UnitsOfBytesAndTime)
{
    EXPECT_EQ(FormatBytes(0), "0 B");
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1024), "1 KiB");
    EXPECT_EQ(FormatBytes(16 * 1024 * 1024), "16.0 MiB");
    EXPECT_EQ(FormatTimeLeft(-5), "0:00");
    EXPECT_EQ(FormatTimeLeft(1), "0:01");
    EXPECT_EQ(FormatTimeLeft(130000), "2:10");
}

// Rewritten in place: a carriage return and the new text; a shorter text
// blanks what the longer one left; the end wipes the line.
TEST(ProgressLine, RewrittenInPlaceAndEndedByAPlainLine)
{
    // A shorter text is first written padded with spaces to the old length (14 characters plus 11
    // spaces), then written again after '\r' so the cursor sits at its end. Finish blanks the 14
    // columns before the plain final line.
    MemoryFile out;
    CTerminalLine line(out.File());
    line.Show("  5%  transfer  long text");
    line.Show("  5%  transfer  long text"); // unchanged: nothing written
    line.Show(" 69%  flashing");
    line.Finish("Update succeeded.");
    EXPECT_EQ(out.Text(), "\r  5%  transfer  long text"
                          "\r 69%  flashing           \r 69%  flashing"
                          "\r              \rUpdate succeeded.\n");
}

// ordered_json makes key order part of the comparison. The common keys come first, then what the
// phase knows: bytes for transfer, and for reboot seconds_left, rounded up from 129001 ms to 130.
// Opening adds nothing.
TEST(ProgressJson, ObjectsCarryPhasePercentStatusDeviceAndWhatThePhaseKnows)
{
    ProgressLineInput in;
    in.device = kUsb;
    in.phase = UpdatePhase::Transfer;
    in.progress = Progress(5, 65536, 2000043);
    in.bytesPerSecond = 300000;
    using ordered = nlohmann::ordered_json;
    EXPECT_EQ(ProgressObject(in, "Downloading firmware to device..."),
        ordered({{"phase", "transfer"}, {"percent", 5}, {"status", "Downloading firmware to device..."},
            {"device", kUsb}, {"sent", 65536}, {"total", 2000043}, {"bytes_per_s", 300000}}));
    in.phase = UpdatePhase::Reboot;
    in.progress = Progress(70, 2000043, 2000043, 129001);
    EXPECT_EQ(ProgressObject(in, "Waiting"), ordered({{"phase", "reboot"}, {"percent", 70}, {"status", "Waiting"},
                                                 {"device", kUsb}, {"seconds_left", 130}}));
    in.phase = UpdatePhase::Opening;
    EXPECT_EQ(ProgressObject(in, ""), ordered({{"phase", "opening"}, {"percent", 70}, {"status", ""}, {"device", kUsb}}));

    // The end object adds the shell's code (252 for -4), the raw return code, a meaning, and the
    // report split at '\n' into an array. An empty report gives an empty array.
    EXPECT_EQ(EndObject(-4, 100, "", kUsb, "Firmware update to version 9.0.0\nmismatch"),
        ordered({{"phase", "end"}, {"percent", 100}, {"status", ""}, {"device", kUsb}, {"code", 252},
            {"return_code", -4}, {"meaning", "the device's report contains \"match\": the file does not suit the device"},
            {"report", {"Firmware update to version 9.0.0", "mismatch"}}}));
    EXPECT_EQ(EndObject(-3, 0, "", kUsb, "")["report"], ordered::array());
}

class SilentProgressTest : public ::testing::Test {
protected:
    // Installs the fake clock for the code under test; TearDown removes it so later tests see the
    // real one.
    void SetUp() override { SetClock(&clock); }
    void TearDown() override { SetClock(nullptr); }

    // A whole update as the sequencer tells it: a transfer of `pieces` pieces
    // of 64 KiB, one every `pieceMs`, then the waits, one tick each.
    void RunUpdate(IUpdateProgressSink &sink, int pieces, int pieceMs)
    {
        const uint64_t total = static_cast<uint64_t>(pieces) * 65536;
        sink.OnPhase(UpdatePhase::Opening);
        sink.OnProgress(Progress(0));
        clock.Advance(400);
        sink.OnPhase(UpdatePhase::Transfer);
        sink.OnStatus("Downloading firmware to device...");
        sink.OnProgress(Progress(5, 0, total));
        for (int i = 1; i <= pieces; ++i) {
            clock.Advance(pieceMs);
            sink.OnProgress(Progress(5, static_cast<uint64_t>(i) * 65536, total));
        }
        sink.OnProgress(Progress(10, total, total)); // the end of the tick
        const struct {
            UpdatePhase phase;
            int percent;
            const char *status;
        } ticks[] = {{UpdatePhase::Flashing, 69, "Flash Programming - Please wait ..."},
            {UpdatePhase::Reboot, 70, "Waiting until flash programming finished and reboot..."},
            {UpdatePhase::Reboot, 71, "Waiting until flash programming finished and reboot..."},
            {UpdatePhase::Ready, 96, "Waiting for device to become ready ..."},
            {UpdatePhase::Closing, 100, "Closing communication channel"},
            {UpdatePhase::Report, 100, "Initialize peripherals and read status ..."}};
        for (const auto &tick : ticks) {
            clock.Advance(400);
            sink.OnPhase(tick.phase);
            sink.OnStatus(tick.status);
            sink.OnProgress(Progress(tick.percent, total, total, 10000));
        }
        sink.OnReport("Firmware update to version 1.1.0\nSuccess");
        sink.OnStatus("");
        clock.Advance(400);
        // None and then 0% mimic the gauge reset; the end object must still carry the 100 last
        // seen in a phase.
        sink.OnPhase(UpdatePhase::None); // the update's own end: the gauge goes 100, then 0
        sink.OnProgress(Progress(0));
        sink.OnEnd(0);
        // Comes after a first OnEnd and must change nothing.
        sink.OnEnd(-5); // only the first end counts
    }

    testsupport::CFakeClock clock;
};

TEST_F(SilentProgressTest, JsonLinesOnePerPhaseAndAFewPerSecondDuringTheTransfer)
{
    MemoryFile out;
    // The first stream receives the terminal line and the second the JSON, so a null first stream
    // means JSON only.
    CSilentProgress progress(nullptr, out.File(), kUsb, nullptr);
    // 160 pieces 25 ms apart: 4 s of transfer at 2.6 MB/s.
    RunUpdate(progress, 160, 25);

    const auto objects = out.JsonLines();
    std::vector<std::string> phases;
    for (const auto &o : objects)
        if (phases.empty() || phases.back() != o["phase"])
            phases.push_back(o["phase"]);
    EXPECT_EQ(phases, (std::vector<std::string>{"opening", "transfer", "flashing", "reboot", "ready", "closing",
                          "report", "end"}));

    std::vector<json> transfer;
    for (const auto &o : objects)
        if (o["phase"] == "transfer")
            transfer.push_back(o);
    // 4 s at most four a second, the first at the start and one more when all is sent.
    EXPECT_GE(transfer.size(), 16u);
    EXPECT_LE(transfer.size(), 18u);
    EXPECT_EQ(transfer.front()["sent"], 0);
    EXPECT_EQ(transfer.front()["status"], "Downloading firmware to device...");
    EXPECT_EQ(transfer.back()["sent"], 160 * 65536);
    EXPECT_EQ(transfer.back()["total"], 160 * 65536);
    // All 10485760 bytes over 4 s gives 2621440 bytes per second.
    EXPECT_EQ(transfer.back()["bytes_per_s"], 160 * 65536 / 4);
    // 250 ms between objects at 25 ms per piece means at least 10 pieces between neighbours; the
    // last pair is exempt because the final object is written at once.
    for (size_t i = 1; i + 1 < transfer.size(); ++i)
        EXPECT_GE(transfer[i]["sent"].get<uint64_t>() - transfer[i - 1]["sent"].get<uint64_t>(), 10u * 65536) << i;
    // One object each for opening, flashing, reboot, ready, closing, report and end; the second
    // reboot tick at 71% adds none.
    EXPECT_EQ(objects.size(), transfer.size() + 7);

    const json &end = objects.back();
    EXPECT_EQ(end["code"], 0);
    EXPECT_EQ(end["percent"], 100) << "the last value of a phase, not the reset at the end";
    EXPECT_EQ(end["report"], json({"Firmware update to version 1.1.0", "Success"}));
    EXPECT_EQ(end["device"], kUsb);
}

TEST_F(SilentProgressTest, TerminalLineRedrawnAtMostTenTimesASecondAndEndedByTheOutcome)
{
    MemoryFile out;
    // The callback reports a 60-column terminal, so lines are cut to 59 columns.
    CSilentProgress progress(out.File(), nullptr, kUsb, [] { return size_t(60); });
    RunUpdate(progress, 160, 25);

    const std::string text = out.Text();
    int redraws = 0;
    for (char c : text)
        redraws += c == '\r';
    // 4 s of transfer: 40 redraws at most, plus the phases and the wipe.
    EXPECT_LE(redraws, 60);
    EXPECT_GE(redraws, 30);
    // 160 pieces of 64 KiB are 10.0 MiB, sent in 4 s at 2.5 MiB/s.
    EXPECT_NE(text.find("\r  5%  transfer  10.0 MiB of 10.0 MiB sent, 2.5 MiB/s\r"), std::string::npos) << text;
    // One column less than the terminal is wide: the cursor never wraps.
    EXPECT_NE(text.find("\r 69%  flashing  the device programs its flash, at most 0:10\r"), std::string::npos);
    EXPECT_NE(text.find("\r 70%  reboot    waiting for the device to come back, 0:10 l\r"), std::string::npos);
    EXPECT_NE(text.find("\r 96%  ready     the device gets ready, 0:10 left\r"), std::string::npos);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one plain line at the end";
    EXPECT_NE(text.rfind("\rUpdate succeeded: exit status 0, the device's report contains \"Success\".\n"),
        std::string::npos);
    std::istringstream redrawn(text);
    for (std::string piece; std::getline(redrawn, piece, '\r');)
        EXPECT_TRUE(piece.size() <= 59u || piece.rfind("Update ", 0) == 0) << piece;
}

// A run that ends before any tick (the -f file is missing): the end alone.
TEST_F(SilentProgressTest, AnEndWithoutAnUpdateIsTheOnlyObjectAndLine)
{
    // Nothing was shown before the end, so the line output holds just the outcome, with no '\r'
    // and no wipe.
    MemoryFile json, line;
    CSilentProgress both(line.File(), json.File(), kUsb, nullptr);
    both.OnEnd(-3);
    const auto objects = json.JsonLines();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["phase"], "end");
    EXPECT_EQ(objects[0]["code"], 253);
    EXPECT_EQ(objects[0]["return_code"], -3);
    EXPECT_EQ(line.Text(), "Update failed: exit status 253, the firmware file named with -f does not exist.\n");
}
