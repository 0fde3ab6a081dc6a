// Scans of the real window whose devices answer late, never, or in another
// order than they were found (simulated lab on 127.0.110.101 to .199): the
// list, its order, the selection and the status texts are those of the
// order the passes found the devices in, and devices that never answer are
// all asked before the first of them is given up.
#include "discoverylab.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <wx/checkbox.h>

namespace {

std::string Identity(const char *model, const char *serial)
{
    return std::string("Quendel&Vastrom,") + model + "," + serial + ",1.0.0";
}

// Found in this order: the USB instruments by resource, then the network's.
// The first of each pass answers last; the 3.5 s one is still caught.
const char kMixedLab[] = R"({"devices": [
  {"name": "usb-late", "kind": "USB", "resource": "USB0::0x3E71::0x0111::611001::INSTR",
   "model": "XLD-33", "serial": "611001", "firmware": "1.0.0", "answer_delay_ms": 1500},
  {"name": "usb-mute", "kind": "USB", "resource": "USB0::0x3E71::0x0112::611002::INSTR",
   "model": "XLD-33", "serial": "611002", "firmware": "1.0.0", "goes_silent_at": "*IDN?"},
  {"name": "usb-now", "kind": "USB", "resource": "USB0::0x3E71::0x0113::611003::INSTR",
   "model": "XLB-40", "serial": "611003", "firmware": "1.0.0"},
  {"name": "usb-slow", "kind": "USB", "resource": "USB0::0x3E71::0x0114::611004::INSTR",
   "model": "HVK-Z7", "serial": "611004", "firmware": "1.0.0", "answer_delay_ms": 3500},
  {"name": "lan-late", "kind": "LAN", "address": "127.0.110.101", "discoverable": true,
   "model": "XLC2-18", "serial": "611005", "firmware": "1.0.0", "answer_delay_ms": 1000},
  {"name": "lan-mute", "kind": "LAN", "address": "127.0.110.102", "discoverable": true,
   "model": "XLC2-18", "serial": "611006", "firmware": "1.0.0", "goes_silent_at": "*IDN?"},
  {"name": "lan-now", "kind": "LAN", "address": "127.0.110.103", "discoverable": true,
   "model": "XLD-33", "serial": "611007", "firmware": "1.0.0"}
]})";

class ParallelScanTest : public DiscoveryTest {
protected:
    // The "Found" texts shown since the list was last cleared, in their order.
    std::vector<std::string> FoundTexts() const
    {
        std::vector<std::string> found;
        for (const wxString &text : m_dlg->m_statusLine.shown)
            if (text.StartsWith("Found "))
                found.push_back(text.ToStdString());
        return found;
    }
    std::vector<nlohmann::json> Events() const
    {
        std::vector<nlohmann::json> events;
        std::istringstream lines(testsupport::ReadFile(m_dir / "events.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                events.push_back(nlohmann::json::parse(line, nullptr, false));
        return events;
    }
};

TEST_F(ParallelScanTest, ListsInTheOrderFoundWhateverOrderTheAnswersCome)
{
    StartLab(kMixedLab);
    // The settings remember a device that is not the first listed.
    OpenWindowAndAwaitFirstScan(
        [](CDiscoveryWindow &dlg) { dlg.Settings().SetDeviceSelected("usb0::0x3e71::0x0113::611003::instr"); });
    EXPECT_EQ(Selected(), "USB0::0x3E71::0x0113::611003::INSTR");
    const std::vector<ListedDevice> usb = {
        {"USB0::0x3E71::0x0111::611001::INSTR", Identity("XLD-33", "611001"), CONN_VISA, "", ""},
        {"USB0::0x3E71::0x0113::611003::INSTR", Identity("XLB-40", "611003"), CONN_VISA, "", ""},
        {"USB0::0x3E71::0x0114::611004::INSTR", Identity("HVK-Z7", "611004"), CONN_VISA, "", ""},
    };
    EXPECT_EQ(Listed(), usb);

    // With the network: the previous selection stays, the list grows in pass order.
    m_dlg->m_ckIncludeNet->SetValue(true);
    m_dlg->m_statusLine.shown.clear();
    RescanByButton();
    std::vector<ListedDevice> all = usb;
    all.push_back({"TCPIP0::127.0.110.101::inst0::INSTR", Identity("XLC2-18", "611005"), CONN_VISA, "", ""});
    all.push_back({"TCPIP0::127.0.110.103::inst0::INSTR", Identity("XLD-33", "611007"), CONN_VISA, "", ""});
    EXPECT_EQ(Listed(), all);
    EXPECT_EQ(Selected(), "USB0::0x3E71::0x0113::611003::INSTR");
    const std::vector<std::string> found = {"Found USB0::0x3E71::0x0111::611001::INSTR",
        "Found USB0::0x3E71::0x0112::611002::INSTR", "Found USB0::0x3E71::0x0113::611003::INSTR",
        "Found USB0::0x3E71::0x0114::611004::INSTR", "Found TCPIP0::127.0.110.101::inst0::INSTR",
        "Found TCPIP0::127.0.110.102::inst0::INSTR", "Found TCPIP0::127.0.110.103::inst0::INSTR"};
    EXPECT_EQ(FoundTexts(), found);
}

// Four instruments that take "*IDN?" and never answer, and one that does.
const char kMuteLab[] = R"({"devices": [
  {"name": "mute1", "kind": "USB", "resource": "USB0::0x3E71::0x0121::612001::INSTR",
   "model": "XLD-33", "serial": "612001", "firmware": "1.0.0", "goes_silent_at": "*IDN?"},
  {"name": "mute2", "kind": "USB", "resource": "USB0::0x3E71::0x0122::612002::INSTR",
   "model": "XLD-33", "serial": "612002", "firmware": "1.0.0", "goes_silent_at": "*IDN?"},
  {"name": "answers", "kind": "USB", "resource": "USB0::0x3E71::0x0123::612003::INSTR",
   "model": "XLD-33", "serial": "612003", "firmware": "1.0.0"},
  {"name": "mute3", "kind": "USB", "resource": "USB0::0x3E71::0x0124::612004::INSTR",
   "model": "XLD-33", "serial": "612004", "firmware": "1.0.0", "goes_silent_at": "*IDN?"},
  {"name": "mute4", "kind": "USB", "resource": "USB0::0x3E71::0x0125::612005::INSTR",
   "model": "XLD-33", "serial": "612005", "firmware": "1.0.0", "goes_silent_at": "*IDN?"}
]})";

// The bound of a scan: devices that never answer are waited for side by side,
// so each is asked before any of them is given up (its session closed).
TEST_F(ParallelScanTest, MuteDevicesAreAllAskedBeforeTheFirstIsGivenUp)
{
    StartLab(kMuteLab);
    OpenWindowAndAwaitFirstScan();
    EXPECT_EQ(Listed(), (std::vector<ListedDevice>{{"USB0::0x3E71::0x0123::612003::INSTR",
                            Identity("XLD-33", "612003"), CONN_VISA, "", ""}}));

    const std::vector<std::string> mute = {"mute1", "mute2", "mute3", "mute4"};
    const std::vector<nlohmann::json> events = Events();
    size_t lastAsked = 0, firstGivenUp = events.size();
    int asked = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (std::find(mute.begin(), mute.end(), events[i].value("device", "")) == mute.end())
            continue;
        const std::string event = events[i].value("event", "");
        if (event == "command" && events[i].value("text", "") == "*IDN?") {
            ++asked;
            lastAsked = i;
        } else if (event == "connection_closed") {
            firstGivenUp = std::min(firstGivenUp, i);
        }
    }
    EXPECT_EQ(asked, 4) << "each mute device was asked once";
    EXPECT_LT(firstGivenUp, events.size()) << "the scan closed the mute devices' sessions";
    EXPECT_LT(lastAsked, firstGivenUp) << "a mute device was given up before the last one was asked";
}

} // namespace
