// The legacy driver's device list and sensor sessions, as the tool's scan
// and identification use them: entries with their flags, USB instruments
// listed under their own resource, every result kind queued before the
// string answer, the size queries, late answers and emptied buffers.
#include "buildtree.h"
#include "legacy_fixture.h"

#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// kZ17 is the one usable legacy sensor that the later tests open. kBusy is listed but flagged
// unusable. kUsbInstrument is a USB instrument that shows up in the legacy list but cannot be
// opened as a sensor.
constexpr const char *kZ17 = "USB::0x3E71::0x00A1::100201";
constexpr const char *kBusy = "USB::0x3E71::0x00A3::100203";
constexpr const char *kUsbInstrument = "USB0::0x3E71::0x0123::100204::INSTR";

// The four entries come out of the list in this order. The blank entry's type ends in a space. The
// USB instrument's legacy_list_type, not its model, is the type the list reports for it.
json ListLab() {
    return json::array({
        LegacySensor("z17", kZ17, "XLA-Z17"),
        LegacySensor("busy", kBusy, "XLAC27-B1", {{"usable", false}, {"serial", "100203"}}),
        LegacySensor("blank", "USB::0x3E71::0x00A4::100205", "XLA-Z17 ", {{"serial", "100205"}}),
        {{"name", "usb"}, {"kind", "USB"}, {"resource", kUsbInstrument}, {"model", "XLD-33"}, {"serial", "100204"},
         {"firmware", "1.0.0"}, {"legacy_list_type", "PWR-9"}},
    });
}

TEST_F(LegacyDriverTest, ListShowsSensorsUnusableEntriesAndUsbInstrumentsInLabOrder) {
    startLab(ListLab());
    const std::vector<ListEntry> expected = {
        {kZ17, "XLA-Z17", "100201", 1},
        {kBusy, "XLAC27-B1", "100203", 0},
        {"USB::0x3E71::0x00A4::100205", "XLA-Z17 ", "100205", 1}, // the blank stays: types are compared whole
        {kUsbInstrument, "PWR-9", "100204", 1},
    };
    // walkList locks, reads entries 0 to 3 in turn and commits. The expected entries therefore
    // follow lab order, and the busy sensor's usable flag is 0.
    EXPECT_EQ(walkList(), expected);
    // The driver tells the hub without waiting: the record may come a little later.
    EXPECT_TRUE(m_lab.Log().WaitFor([](const json &e) {
        return e.value("event", "") == "legacy_list" && e.value("action", "") == "commit";
    }));
    // Exactly two legacy_list records are expected, because the single walk issues one lock and
    // one commit.
    const auto notes = events("legacy_list");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]["action"], "lock");
    EXPECT_EQ(notes[1]["action"], "commit");

    // Out of range indexes leave the flag at 0.
    int64_t usable = 7;
    // Index 4 is one past the last entry. The flag starts at 7, so reading 0 afterwards proves the
    // failing call reset it. The same buffer serves all three text outputs because only the status
    // and flag are checked.
    char text[XLA_DEVICE_INFO_TEXT_SIZE] = {};
    EXPECT_NE(m_api.deviceInfo(4, text, text, text, &usable), XLA_SUCCESS);
    EXPECT_EQ(usable, 0);
}

TEST_F(LegacyDriverTest, OnlyUsableLegacySensorsOpen) {
    startLab(ListLab());
    // The four refused resources are a listed but unusable sensor, a listed instrument that is not
    // a sensor, an unknown serial and an empty string. session starts at 5, so each refusal must
    // zero it.
    for (const char *resource : {kBusy, kUsbInstrument, "USB::0x3E71::0x00A1::999999", ""}) {
        int64_t session = 5;
        EXPECT_NE(m_api.openSensor(resource, &session), XLA_SUCCESS) << resource;
        EXPECT_EQ(session, 0) << resource;
    }
    EXPECT_EQ(identify(kZ17), "Quendel&Vastrom,XLA-Z17,100201,1.0.0");
}

TEST_F(LegacyDriverTest, NothingWorksBeforeTheDriverIsOpenOrWithoutAHub) {
    // The library is loaded but openDriver is not called yet, so every call below must fail with
    // XLA_ERR_DRIVER_CLOSED.
    ASSERT_EQ(m_api.load(testsupport::LibraryPath("libQvTsaLib.so").c_str()), "");
    int64_t count = 9, session = 9;
    // Both outputs start at 9; the refused calls must still write 0.
    EXPECT_EQ(m_api.listLength(&count), XLA_ERR_DRIVER_CLOSED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_api.openSensor(kZ17, &session), XLA_ERR_DRIVER_CLOSED);
    EXPECT_EQ(session, 0);
    // Open, but no simulator on the bus: an empty list.
    ::setenv("QVSIM_BUS", "/nonexistent-bus", 1);
    ASSERT_EQ(m_api.openDriver(), XLA_SUCCESS);
    EXPECT_TRUE(walkList().empty());
}

// Every reader, walked the way the tool discards what is not a string.
TEST_F(LegacyDriverTest, ResultsOfEveryKindQueueBeforeTheStringAnswer) {
    // The sensor queues these nine results before its string answer, so ten results are expected
    // in all.
    const json kinds = {"binary", "bitfield", "status_bits", "float_array", "float", "average", "min_max",
                        "long", "counter"};
    startLab(json::array({LegacySensor("z17", kZ17, "XLA-Z17", {{"results_before_answer", kinds}})}));
    int64_t session = 0;
    ASSERT_EQ(m_api.openSensor(kZ17, &session), XLA_SUCCESS);
    ASSERT_NE(session, 0);
    ASSERT_EQ(m_api.sendCommand(session, "*IDN?\n", 1000), XLA_SUCCESS);
    int64_t count = 0;
    // The wait ends once at least ten results are queued. The assertion after it then rules out
    // any extra result.
    testsupport::WaitUntil([&] { return m_api.dataAvailable(session, &count) == XLA_SUCCESS && count >= 10; });
    ASSERT_EQ(count, 10);

    // These are the kind codes in queue order, and the string answer comes last. Codes the switch
    // does not name (2, 3 and 5 to 9) are grouped by the reader that takes them.
    const std::vector<int64_t> expectedKinds = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (std::size_t i = 0; i < expectedKinds.size(); ++i) {
        int64_t kind = -1, size = -1, pending = -1;
        EXPECT_EQ(m_api.getData(session, &kind, &size, &pending), XLA_SUCCESS);
        ASSERT_EQ(kind, expectedKinds[i]);
        // The pending count includes the result just fetched: 10 at the first read, 1 at the
        // tenth.
        EXPECT_EQ(pending, static_cast<int64_t>(expectedKinds.size() - i));
        // A reader of another kind leaves the result where it is.
        if (kind != XLA_RESULT_STRING) {
            char text[8] = {};
            // Reading with the wrong reader returns XLA_ERR_WRONG_KIND. The result stays at the
            // head of the queue for the matching reader below.
            EXPECT_EQ(m_api.stringResult(session, text, 7), XLA_ERR_WRONG_KIND);
        }
        int64_t a = -1, b = -1, c = -1;
        float x = 0, y = 0, z = 0;
        switch (kind) {
        case XLA_RESULT_BINARY: {
            // A null buffer with length 0 only asks for the size. That size must match the one
            // getData reported.
            const int64_t needed = m_api.binaryResult(session, nullptr, 0, nullptr);
            ASSERT_EQ(needed, size);
            std::string blob(static_cast<std::size_t>(needed), '?');
            int64_t copied = 0;
            EXPECT_EQ(m_api.binaryResult(session, blob.data(), needed, &copied), needed);
            EXPECT_EQ(copied, needed);
            EXPECT_NE(blob.find('\n'), std::string::npos); // a blob may hold a line feed
            break;
        }
        case XLA_RESULT_FLOAT_ARRAY: {
            int64_t n = 0;
            EXPECT_EQ(m_api.floatArrayLength(session, &n), XLA_SUCCESS);
            EXPECT_EQ(n, size);
            std::vector<float> values(static_cast<std::size_t>(n));
            int64_t copied = 0;
            EXPECT_EQ(m_api.floatArray(session, values.data(), n, &copied), XLA_SUCCESS);
            EXPECT_EQ(copied, n);
            EXPECT_FLOAT_EQ(values.at(0), -20.0f);
            break;
        }
        // Codes 2 and 3 both go through bitfieldResult, and the sensor puts 0x15 in the first
        // field.
        case 2: case 3:
            EXPECT_EQ(m_api.bitfieldResult(session, &a, &b, &c), XLA_SUCCESS);
            EXPECT_EQ(a, 0x15);
            break;
        // The float, average and min_max results all come through floatResult.
        case 5: case 6: case 7:
            EXPECT_EQ(m_api.floatResult(session, &x, &y, &z), XLA_SUCCESS);
            EXPECT_FLOAT_EQ(x, -12.25f);
            break;
        // The long and counter results come through longResult, with 3 in the third field.
        case 8: case 9:
            EXPECT_EQ(m_api.longResult(session, &a, &b, &c), XLA_SUCCESS);
            EXPECT_EQ(c, 3);
            break;
        case XLA_RESULT_STRING: {
            // The size query leaves the text; a buffer one byte longer takes it whole.
            const int64_t length = m_api.stringResult(session, nullptr, 0);
            EXPECT_EQ(length, size);
            // The buffer is one byte longer than the text and filled with 'x'. EXPECT_STREQ can
            // only match if the call wrote a terminator right after the 36 characters.
            std::string text(static_cast<std::size_t>(length) + 1, 'x');
            EXPECT_EQ(m_api.stringResult(session, text.data(), length + 1), length);
            EXPECT_STREQ(text.c_str(), "Quendel&Vastrom,XLA-Z17,100201,1.0.0");
            break;
        }
        }
    }
    int64_t kind = -1;
    // With all ten results read, getData reports XLA_ERR_NO_RESULT and kind NONE. It accepts null
    // size and pending pointers.
    EXPECT_EQ(m_api.getData(session, &kind, nullptr, nullptr), XLA_ERR_NO_RESULT);
    EXPECT_EQ(kind, XLA_RESULT_NONE);
    EXPECT_EQ(m_api.closeSensor(session), XLA_SUCCESS);
    // Once a session is closed its handle is unknown, so a second close fails.
    EXPECT_EQ(m_api.closeSensor(session), XLA_ERR_BAD_SESSION);
}

TEST_F(LegacyDriverTest, StringResultNeverWritesPastTheGivenLength) {
    startLab(json::array({LegacySensor("z17", kZ17, "XLA-Z17")}));
    int64_t session = 0;
    ASSERT_EQ(m_api.openSensor(kZ17, &session), XLA_SUCCESS);
    ASSERT_EQ(m_api.sendCommand(session, "*IDN?\n", 1000), XLA_SUCCESS);
    int64_t count = 0;
    testsupport::WaitUntil([&] { return m_api.dataAvailable(session, &count) == XLA_SUCCESS && count != 0; });
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    // Given length 8, exactly 8 bytes of the 36-character identity are copied with no terminator.
    // The call still returns the full length, 36. The ninth byte keeps its '#' filler.
    EXPECT_EQ(m_api.stringResult(session, buffer, 8), 36); // the whole length, 8 bytes copied
    EXPECT_EQ(std::string(buffer, 9), "Quendel&#");
    m_api.closeSensor(session);
}

TEST_F(LegacyDriverTest, LateAnswersArriveLateAndEmptyAllBuffersDropsThem) {
    // The sensor answers after 400 ms and queues one float before the string, so two results are
    // expected.
    startLab(json::array({LegacySensor("slow", kZ17, "XLA-Z17",
                                       {{"answer_delay_ms", 400}, {"results_before_answer", {"float"}}})}));
    int64_t session = 0;
    ASSERT_EQ(m_api.openSensor(kZ17, &session), XLA_SUCCESS);
    ASSERT_EQ(m_api.sendCommand(session, "*IDN?\n", 1000), XLA_SUCCESS);
    int64_t count = -1;
    EXPECT_EQ(m_api.dataAvailable(session, &count), XLA_SUCCESS);
    // This poll runs right after sending, well inside the 400 ms delay.
    EXPECT_EQ(count, 0); // not yet: the sensor answers 400 ms late
    testsupport::WaitUntil([&] { return m_api.dataAvailable(session, &count) == XLA_SUCCESS && count >= 2; });
    EXPECT_EQ(count, 2);
    // emptyAllBuffers drops both queued results at once.
    EXPECT_EQ(m_api.emptyAllBuffers(session), XLA_SUCCESS);
    EXPECT_EQ(m_api.dataAvailable(session, &count), XLA_SUCCESS);
    EXPECT_EQ(count, 0);
    // The session goes on: the next query is answered as usual.
    ASSERT_EQ(m_api.sendCommand(session, "SYST:ERR?\n", 1000), XLA_SUCCESS);
    testsupport::WaitUntil([&] { return m_api.dataAvailable(session, &count) == XLA_SUCCESS && count >= 2; });
    EXPECT_EQ(count, 2);
    m_api.closeSensor(session);
}

} // namespace
