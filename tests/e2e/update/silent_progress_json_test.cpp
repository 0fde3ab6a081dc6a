// What a silent run of the real binary writes with --json: JSON lines on
// standard output, one phase after another, ending with the exit status. The
// test runs with the suite's display and without one.
#include "progressrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>

using namespace testsupport;
using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

TEST_P(SilentProgressTest, JsonLinesParseComeInPhaseOrderAndEndWithTheExitStatus)
{
    // The good and the failing transfer keep the lab's pace, so their transfer
    // shows several objects; the others need their devices only to answer.
    const json devices = {Device("good", Lan(10), "XLC2-18"),
        QuickDevice("locked", Usb(720011), "XLB-40", {{"legacy_locked", true}}),
        Device("txerror", Usb(720012), "XLD-33", {{"error_after_transfer", true}}),
        QuickDevice("gonereader", Usb(720014), "XLD-33"), QuickDevice("unwritable", Usb(720015), "XLD-33")};
    std::string error;
    ASSERT_TRUE(lab.Start({{"devices", devices}}, error)) << error;
    const std::string firmware = MakeFirmware(dir / "XLx_1.1.0.qvu", "XLC2-*,XLD-*,XLB-*", "1.1.0", 1000000);
    const std::string goodResource = "TCPIP0::" + Lan(10) + "::inst0::INSTR";

    struct Row {
        std::string name, resource, firmware;
        int status;
        Phases phases;
        bool imageReceived;
        json reportWritten; // the end object's report_written; null: absent
        RunResult result;
        std::string Exchange(const ScratchDir &d) const
        {
            return name == "unwritable" ? d / "no/such/folder/x.txt" : d / (name + ".txt");
        }
    };
    std::vector<Row> rows = {
        {"good", goodResource, firmware, 0, kWholeUpdate, true, true, {}},
        {"locked", Usb(720011), firmware, 250, {"opening", "closing", "report"}, false, false, {}},
        {"txerror", Usb(720012), firmware, 251, {"opening", "transfer"}, true, false, {}},
        {"missing", Usb(720013), dir / "missing.qvu", 253, {}, false, nullptr, {}},
        // The report cannot be written: the exit status stays as the report makes it.
        {"unwritable", Usb(720015), firmware, 0, kWholeUpdate, true, false, {}},
    };
    std::vector<std::future<RunResult>> pending;
    for (const auto &row : rows)
        pending.push_back(std::async(std::launch::async, [&, row] {
            return RunToEnd({TindraProgram(), "--json", "-r", row.resource, "-f", row.firmware, "-x",
                                row.Exchange(dir)},
                ToolEnv(row.name), 120s);
        }));
    // A reader that goes away after the first line (the end of a pipe
    // closed): the JSON lines stop, the update goes on to its end.
    auto goneReader = std::async(std::launch::async, [&] {
        return RunToEnd({"/bin/bash", "-c", "\"$0\" \"$@\" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]}", TindraProgram(),
                            "--json", "-r", Usb(720014), "-f", firmware},
            ToolEnv("gonereader"), 120s);
    });
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].result = pending[i].get();
    const RunResult gone = goneReader.get();
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(lab.EventsOf("gonereader", "version_installed").size(), 1u) << "the update was not cut short";

    for (const auto &row : rows) {
        ASSERT_TRUE(row.result.status) << row.name << " did not end";
        EXPECT_EQ(*row.result.status, row.status) << row.name << ": " << row.result.err;
        if (row.name == "unwritable")
            EXPECT_EQ(row.result.err,
                "tindra: the report could not be written to the exchange file " + row.Exchange(dir) + "\n");
        else
            EXPECT_EQ(row.result.err, "") << row.name << ": the line is off with --json";
        std::vector<json> objects;
        std::istringstream lines(row.result.out);
        for (std::string line; std::getline(lines, line);) {
            const json object = json::parse(line, nullptr, false);
            ASSERT_FALSE(object.is_discarded()) << row.name << ": " << line;
            EXPECT_EQ(object["device"], row.resource) << row.name;
            objects.push_back(object);
        }
        ASSERT_FALSE(objects.empty()) << row.name;
        std::vector<std::string> phases;
        for (const auto &object : objects)
            phases.push_back(object["phase"]);
        Phases expected = row.phases;
        expected.push_back("end");
        EXPECT_EQ(PhaseSequence(phases), expected) << row.name << "\n" << row.result.out;
        EXPECT_EQ(std::count(phases.begin(), phases.end(), "end"), 1) << row.name;

        const json &end = objects.back();
        EXPECT_EQ(end["code"], *row.result.status) << row.name;
        EXPECT_EQ(end["return_code"], row.status - 256 * (row.status > 127)) << row.name;
        EXPECT_FALSE(end["meaning"].get<std::string>().empty()) << row.name;
        EXPECT_EQ(end.contains("report_written") ? end["report_written"] : json(), row.reportWritten) << row.name;
        EXPECT_EQ(lab.EventsOf(row.name, "firmware_received").size(), row.imageReceived ? 1u : 0u) << row.name;

        // The transfer: its first object when it starts, bytes that only grow, all of them at the end.
        uint64_t sent = 0, total = 0;
        int transferObjects = 0;
        for (const auto &object : objects) {
            if (object["phase"] != "transfer")
                continue;
            ++transferObjects;
            EXPECT_GE(object["sent"].get<uint64_t>(), sent) << row.name;
            sent = object["sent"];
            total = object["total"];
            // The gauge's value: 5 while bytes go out; once all of them are
            // out it may already show 10 (the transfer done), when the line
            // comes late enough after the one before.
            if (sent < total)
                EXPECT_EQ(object["percent"], 5) << row.name << ": the gauge's value";
            else
                EXPECT_TRUE(object["percent"] == 5 || object["percent"] == 10) << row.name << ": " << object;
        }
        if (row.imageReceived) {
            EXPECT_GE(transferObjects, 2) << row.name;
            EXPECT_EQ(sent, total) << row.name;
            const std::string length =
                std::to_string(lab.EventsOf(row.name, "firmware_received")[0]["length"].get<uint64_t>());
            const std::string header = "*CLS;:SYST:FWUP #" + std::to_string(length.size()) + length;
            EXPECT_EQ(total, header.size() + std::stoull(length) + 1) << row.name << ": the whole download message";
            EXPECT_EQ(lab.EventsOf(row.name, "firmware_received")[0]["sha256"], Sha256OfFile(firmware)) << row.name;
        }
    }
    const json good = json::parse(rows[0].result.out.substr(rows[0].result.out.rfind('\n', rows[0].result.out.size() - 2) + 1));
    EXPECT_EQ(good["report"], json({"Firmware update to version 1.1.0", "Success"}));
    EXPECT_EQ(good["percent"], 100);
    EXPECT_EQ(ReadFile(dir / "good.txt"), "Firmware update to version 1.1.0\nSuccess\n") << "the exchange file as ever";
}

INSTANTIATE_TEST_SUITE_P(, SilentProgressTest, ::testing::Values(Display::Inherited, Display::None), DisplayName);
