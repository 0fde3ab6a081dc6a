// Times full scans of the real window over a lab of 8 USB instruments, 4
// network instruments (the network pass ticked) and 4 legacy sensors, all
// responsive. Run by bench/discovery_scan.sh; not a test (no assertions on time).
#include "buildtree.h"
#include "discoverylab.h"
#include "discovery/probes.h"
#include "ui/busyframe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

namespace {

std::string BenchLab()
{
    std::ostringstream lab;
    lab << R"({"devices": [)";
    const char *models[] = {"XLD-33", "XLB-40", "XLC2-18", "HVK-Z7"};
    for (int i = 1; i <= 8; ++i)
        lab << R"({"name": "usb)" << i << R"(", "kind": "USB", "resource": "USB0::0x3E71::0x01)" << 10 + i
            << "::6901" << 10 + i << R"(::INSTR", "model": ")" << models[i % 4] << R"(", "serial": "6901)" << 10 + i
            << R"(", "firmware": "1.0.0"},)";
    for (int i = 1; i <= 4; ++i)
        lab << R"({"name": "lan)" << i << R"(", "kind": "LAN", "address": "127.0.69.)" << i
            << R"(", "discoverable": true, "model": "XLC2-18", "serial": "6902)" << 10 + i
            << R"(", "firmware": "1.0.0"},)";
    const char *types[] = {"XLA-Z17", "XLA-Z21", "XLAC27", "HVK-Z12"};
    for (int i = 1; i <= 4; ++i)
        lab << R"({"name": "legacy)" << i << R"(", "kind": "legacy", "resource": "USB::0x3E71::0x00B)" << i
            << "::6903" << 10 + i << R"(", "type": ")" << types[i - 1] << R"(", "model": ")" << types[i - 1]
            << R"(", "serial": "6903)" << 10 + i << R"(", "firmware": "1.0.0"})" << (i < 4 ? "," : "");
    lab << "]}";
    return lab.str();
}

double CpuMillis()
{
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

TEST_F(DiscoveryTest, FullScanOfSixteenDevices)
{
    constexpr int kRuns = 10;
    constexpr int kDevices = 16;
    StartLab(BenchLab());
    OpenWindowAndAwaitFirstScan();
    // The program scans from inside its event loop.
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);

    const auto timeScans = [&](bool includeNetwork, unsigned expectedListed, std::vector<double> &wall,
                               std::vector<double> &cpu) {
        m_dlg->m_ckIncludeNet->SetValue(includeNetwork);
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = CpuMillis();
            m_dlg->ScanForXlaZxxDevices();
            cpu.push_back(CpuMillis() - cpuStart);
            wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            ASSERT_EQ(m_dlg->m_chDevice->GetCount(), expectedListed) << "not every device was listed";
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
    };
    std::vector<double> wall, cpu, wallLocal, cpuLocal;
    timeScans(true, kDevices, wall, cpu);
    timeScans(false, kDevices - 4, wallLocal, cpuLocal);

    const double median = wall[kRuns / 2];
    const double medianLocal = wallLocal[kRuns / 2];
    std::printf("full scan of %d devices (8 USB, 4 LAN over VXI-11 with the network pass, 4 legacy), %d runs\n",
        kDevices, kRuns);
    std::printf("wall ms: median %.1f, min %.1f, max %.1f\n", median, wall.front(), wall.back());
    std::printf("per device: %.2f ms (median / %d)\n", median / kDevices, kDevices);
    std::printf("tool process CPU ms per scan: median %.1f\n", cpu[kRuns / 2]);
    std::printf("without the network pass (8 USB, 4 legacy): median %.1f ms, %.2f ms per device\n", medianLocal,
        medianLocal / (kDevices - 4));
    std::printf("so each network device over VXI-11 costs about %.1f ms\n", (median - medianLocal) / 4);
}

namespace {

// Runs a reference script with python3 and reads the milliseconds it prints.
double ReferenceMillis(const std::string &script)
{
    const std::string command = "/usr/bin/python3 -c '" + script + "'";
    FILE *out = ::popen(command.c_str(), "r");
    double ms = -1;
    if (out) {
        if (std::fscanf(out, "%lf", &ms) != 1)
            ms = -1;
        ::pclose(out);
    }
    return ms;
}

// Lets the window draw what the step before changed (the list, the windows
// enabled again) before the next step is timed: a user clicks "Rescan" on a
// window that is drawn, while the steps here come one after the other.
// Returns once 50 ms go by with nothing to do, after a second at most.
void SettleWindow()
{
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (loop && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (loop->DispatchTimeout(50) < 0 && !loop->Pending())
            break;
    }
}

double TimedScanMillis(CDiscoveryWindow &dlg, bool includeNetwork)
{
    dlg.m_ckIncludeNet->SetValue(includeNetwork);
    SettleWindow();
    const auto start = std::chrono::steady_clock::now();
    dlg.ScanForXlaZxxDevices();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A loop in python that opens each resource, asks "*IDN?" and closes it, as
// the tool's scan does: a first pass warms it up, then the median of 3
// passes in ms. `resourceManager` is the argument of pyvisa's ResourceManager.
std::string ReferenceLoop(const std::string &resourceManager, const std::vector<std::string> &resources)
{
    std::string names;
    for (const std::string &resource : resources)
        names += "\"" + resource + "\", ";
    return R"(
import time, pyvisa
rm = pyvisa.ResourceManager(")" + resourceManager + R"(")
names = [)" + names + R"(]
def identify_all():
    start = time.perf_counter()
    for name in names:
        inst = rm.open_resource(name)
        inst.query("*IDN?")
        inst.close()
    return time.perf_counter() - start
identify_all()
print(sorted(identify_all() for _ in range(3))[1] * 1000)
)";
}

// One of the identification benches: the window's whole scan of a lab's
// devices against a python loop over the same resources.
struct IdentifyBench {
    std::string labJson;
    std::vector<std::string> resources; // the lab's, as the scan lists them
    bool network;                       // found by the network pass
    std::string reference;              // pyvisa's name in the output
    std::string referenceScript;        // prints its milliseconds
};

} // namespace

// Each round times the window's whole scan, the tool's identification alone
// and the reference, one after the other, so they share the machine's load
// of the moment; the figures are the medians of the rounds. The scan runs
// from inside the program's event loop, as the program's does.
class ScanBenchTest : public DiscoveryTest {
protected:
    void CompareScans(const IdentifyBench &bench)
    {
        constexpr int kRounds = 9;
        const size_t devices = bench.resources.size();
        StartLab(bench.labJson);
        OpenWindowAndAwaitFirstScan();
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);

        // The tool's identification alone: the same opens and questions as
        // the reference, through the VISA library, with the busy cursor on
        // and the windows disabled as during the scan.
        const auto identifyMillis = [&]() {
            SettleWindow();
            wxBusyCursor busy;
            wxWindowDisabler disabler;
            const auto start = std::chrono::steady_clock::now();
            for (const std::string &resource : bench.resources)
                EXPECT_FALSE(m_dlg->ScanProbes().IdentifyDevice(CONN_VISA, resource).empty())
                    << resource << " did not answer";
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        // What every scan shows, with no device asked, as the scan does it:
        // the "Scanning" notice made, the windows disabled, the notice on the
        // screen (as before the legacy driver's list), the windows enabled
        // again and the notice closed.
        const auto noticeMillis = [&]() {
            SettleWindow();
            const auto start = std::chrono::steady_clock::now();
            {
                MiscBusyFrame notice(L"Scanning for supported Q&&V instruments ...", m_dlg, false);
                wxWindowDisabler disabler(notice.m_pInfoFrame);
                notice.AwaitShown();
            }
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        std::vector<double> tool, empty, identify, notice, reference, ratio;
        for (int round = 0; round < kRounds; ++round) {
            tool.push_back(TimedScanMillis(*m_dlg, bench.network));
            EXPECT_EQ(m_dlg->m_chDevice->GetCount(), devices) << "not every device was listed";
            if (bench.network) {
                empty.push_back(TimedScanMillis(*m_dlg, false));
                EXPECT_EQ(m_dlg->m_chDevice->GetCount(), 0u);
            }
            identify.push_back(identifyMillis());
            notice.push_back(noticeMillis());
            reference.push_back(ReferenceMillis(bench.referenceScript));
            ASSERT_GT(reference.back(), 0) << "the " << bench.reference << " reference did not run";
            ratio.push_back(tool.back() / reference.back());
        }
        const double scan = Median(tool), pyvisa = Median(reference), ids = Median(identify);
        const double n = static_cast<double>(devices);
        std::printf("medians of %d rounds, each round both sides one after the other\n", kRounds);
        std::printf("%s, %zu opens + *IDN?: %6.1f ms  %5.2f ms per device  (reference)\n", bench.reference.c_str(),
            devices, pyvisa, pyvisa / n);
        std::printf("tindra scan of the same %zu devices: %6.1f ms  %5.2f ms per device  = %.2f x %s "
                    "(median ratio of the rounds; target within 1 x)\n",
            devices, scan, scan / n, Median(ratio), bench.reference.c_str());
        if (bench.network) {
            const double busy = Median(empty);
            std::printf("  the same scan without the network pass (no device to identify): %.1f ms\n", busy);
            std::printf("  so the network pass alone: %.1f ms, %.2f ms per device = %.2f x %s\n", scan - busy,
                (scan - busy) / n, (scan - busy) / pyvisa, bench.reference.c_str());
        }
        std::printf("  the tool's identification alone, one after another (open, *IDN?, close of each): %.1f ms, "
                    "%.2f ms per device = %.2f x %s\n",
            ids, ids / n, ids / pyvisa, bench.reference.c_str());
        const double shown = Median(notice);
        std::printf("  the window's part alone, no device asked (the Scanning notice made and on the screen, the "
                    "windows disabled and enabled, the notice closed): %.1f ms = %.2f x %s\n",
            shown, shown / pyvisa, bench.reference.c_str());
    }
};

// bench/lan_identify.sh: 8 network devices over VXI-11 (127.0.90.11-18),
// found by the network pass, against pyvisa with the pyvisa-py backend.
TEST_F(ScanBenchTest, EightLanDevicesAgainstPyvisaPy)
{
    IdentifyBench bench;
    std::ostringstream lab;
    lab << R"({"devices": [)";
    for (int i = 1; i <= 8; ++i) {
        lab << R"({"name": "lan)" << i << R"(", "kind": "LAN", "address": "127.0.90.)" << 10 + i
            << R"(", "discoverable": true, "model": "XLC2-18", "serial": "6904)" << 10 + i
            << R"(", "firmware": "1.0.0"})" << (i < 8 ? "," : "");
        bench.resources.push_back("TCPIP0::127.0.90." + std::to_string(10 + i) + "::inst0::INSTR");
    }
    lab << "]}";
    bench.labJson = lab.str();
    bench.network = true;
    bench.reference = "pyvisa-py";
    bench.referenceScript = ReferenceLoop("@py", bench.resources);
    CompareScans(bench);
}

// bench/usb_identify.sh: 8 USB instruments on the lab's bus against pyvisa
// loading our VISA library itself (its own backend).
TEST_F(ScanBenchTest, EightUsbDevicesAgainstPyvisa)
{
    IdentifyBench bench;
    std::ostringstream lab;
    lab << R"({"devices": [)";
    for (int i = 1; i <= 8; ++i) {
        const std::string resource =
            "USB0::0x3E71::0x01" + std::to_string(10 + i) + "::6921" + std::to_string(10 + i) + "::INSTR";
        lab << R"({"name": "usb)" << i << R"(", "kind": "USB", "resource": ")" << resource
            << R"(", "model": "XLD-33", "serial": "6921)" << 10 + i << R"(", "firmware": "1.0.0"})"
            << (i < 8 ? "," : "");
        bench.resources.push_back(resource);
    }
    lab << "]}";
    bench.labJson = lab.str();
    bench.network = false;
    bench.reference = "pyvisa with libQvVisa.so";
    bench.referenceScript = ReferenceLoop(testsupport::LibraryPath("libQvVisa.so"), bench.resources);
    CompareScans(bench);
}

// bench/lan_mute_scan.sh: 16 network devices over VXI-11 (127.0.92.1-16), of
// which 4 take "*IDN?" and never answer (their answer would come after ten
// minutes; they stay reachable, so every round is alike): the window's whole
// scan against pyvisa-py's plain loop over the same 16, each with a 3 s
// time-out.
TEST_F(DiscoveryTest, SixteenLanDevicesFourMuteAgainstPyvisaPy)
{
    constexpr int kRounds = 3;
    constexpr int kDevices = 16;
    std::ostringstream lab;
    lab << R"({"devices": [)";
    for (int i = 1; i <= kDevices; ++i)
        lab << R"({"name": "lan)" << i << R"(", "kind": "LAN", "address": "127.0.92.)" << i
            << R"(", "discoverable": true, "model": "XLC2-18", "serial": "6920)" << 10 + i
            << R"(", "firmware": "1.0.0")" << (i % 4 == 0 ? R"(, "answer_delay_ms": 600000)" : "") << "}"
            << (i < kDevices ? "," : "");
    lab << "]}";
    StartLab(lab.str());
    OpenWindowAndAwaitFirstScan();
    // The program scans from inside its event loop.
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const std::string reference = R"(
import time, pyvisa
rm = pyvisa.ResourceManager("@py")
start = time.perf_counter()
for i in range(1, 17):
    inst = rm.open_resource(f"TCPIP0::127.0.92.{i}::inst0::INSTR", open_timeout=3000)
    inst.timeout = 3000
    try:
        inst.query("*IDN?")
    except Exception:
        pass
    inst.close()
print((time.perf_counter() - start) * 1000)
)";
    std::vector<double> tool, referenceMs;
    for (int round = 0; round < kRounds; ++round) {
        tool.push_back(TimedScanMillis(*m_dlg, true));
        EXPECT_EQ(m_dlg->m_chDevice->GetCount(), 12u) << "not every answering device was listed";
        referenceMs.push_back(ReferenceMillis(reference));
        ASSERT_GT(referenceMs.back(), 0) << "the pyvisa-py reference did not run";
    }
    const double scan = Median(tool), pyvisa = Median(referenceMs);
    std::printf("medians of %d rounds, each round both sides one after the other\n", kRounds);
    std::printf("pyvisa-py loop, 16 opens + *IDN? (3 s time-out), 4 mute: %7.0f ms  (reference)\n", pyvisa);
    std::printf("tindra scan of the same 16 devices (network pass):       %7.0f ms  = %.2f x pyvisa-py "
                "(target under 4000 ms)\n",
        scan, scan / pyvisa);
}
