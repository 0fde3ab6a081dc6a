// Times full scans of the real window over a lab of 8 USB instruments, 4
// network instruments (the network pass ticked) and 4 legacy sensors, all
// responsive. Run by bench/discovery_scan.sh; not a test (no assertions on time).
#include "discoverylab.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <wx/checkbox.h>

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
