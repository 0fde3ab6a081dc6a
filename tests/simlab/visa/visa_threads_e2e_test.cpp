// libQvVisa.so used from many threads at once, as the tool's scan uses it:
// each thread opens its own sessions, asks "*IDN?" and closes them, over the
// USB bus, VXI-11 and raw sockets, while another thread walks find lists;
// and libtindra-visa.so, the same library for real networks, over VXI-11
// and raw sockets. Every answer must be its own device's. Built with
// ThreadSanitizer (the TINDRA_TSAN build) this is also the libraries' race
// check.
#include "buildtree.h"
#include "visa_client_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Addresses 127.0.110.0/24 belong to these tests (tests/README.md).
constexpr int kLanDevices = 6;
constexpr int kUsbDevices = 6;
constexpr int kThreads = 16;
constexpr int kRoundsPerThread = 6;

std::string LabJson()
{
    std::ostringstream lab;
    lab << R"({"devices":[)";
    for (int i = 1; i <= kLanDevices; ++i)
        lab << R"({"name":"lan)" << i << R"(","kind":"LAN","address":"127.0.110.)" << i
            << R"(","discoverable":true,"model":"XLC2-18","serial":"1100)" << 10 + i << R"(","firmware":"1.0.0"},)";
    for (int i = 1; i <= kUsbDevices; ++i)
        lab << R"({"name":"usb)" << i << R"(","kind":"USB","resource":"USB0::0x3E71::0x0123::1101)" << 10 + i
            << R"(::INSTR","model":"XLD-33","serial":"1101)" << 10 + i << R"(","firmware":"1.0.0"})"
            << (i < kUsbDevices ? "," : "");
    lab << "]}";
    return lab.str();
}

struct Target {
    std::string resource;
    std::string identity;
};

std::vector<Target> Targets()
{
    std::vector<Target> targets;
    for (int i = 1; i <= kLanDevices; ++i) {
        const std::string address = "127.0.110." + std::to_string(i);
        const std::string identity = "Quendel&Vastrom,XLC2-18,1100" + std::to_string(10 + i) + ",1.0.0";
        targets.push_back({"TCPIP0::" + address + "::inst0::INSTR", identity});
        targets.push_back({"TCPIP0::" + address + "::5025::SOCKET", identity});
    }
    for (int i = 1; i <= kUsbDevices; ++i) {
        const std::string serial = "1101" + std::to_string(10 + i);
        targets.push_back({"USB0::0x3E71::0x0123::" + serial + "::INSTR", "Quendel&Vastrom,XLD-33," + serial + ",1.0.0"});
    }
    return targets;
}

class VisaThreads : public VisaClientFixture {
protected:
    std::string labJson() const override { return LabJson(); }

    // Opens, asks and closes `targets` from kThreads threads at once; with
    // `findUsb`, another thread walks the USB find list meanwhile.
    void StressFrom(const std::vector<Target> &targets, bool findUsb);

    // Open, "*IDN?", close; the answer without its line feed, or why not.
    std::string Identify(const std::string &resource)
    {
        ViSession vi = VI_NULL;
        ViStatus status = m_visa.open(m_rm, resource.c_str(), 0, kChannelOpenMs, &vi);
        if (status < VI_SUCCESS)
            return "open failed: " + describe(m_rm, status);
        if (isSocket(resource))
            m_visa.setAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
        const std::string command = "*IDN?\n";
        ViUInt32 count = 0;
        status = m_visa.write(vi, reinterpret_cast<ViConstBuf>(command.data()), command.size(), &count);
        std::string answer;
        if (status < VI_SUCCESS) {
            answer = "write failed: " + describe(vi, status);
        } else {
            unsigned char buf[256] = {};
            status = m_visa.read(vi, buf, sizeof buf, &count);
            answer = status < VI_SUCCESS ? "read failed: " + describe(vi, status)
                                         : std::string(reinterpret_cast<char *>(buf), count);
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
                answer.pop_back();
        }
        m_visa.close(vi);
        return answer;
    }
};

void VisaThreads::StressFrom(const std::vector<Target> &targets, bool findUsb)
{
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < kRoundsPerThread; ++round) {
                // Each thread starts at another target, so every device is
                // asked by several threads at the same time.
                const Target &target = targets[(t + round * 5) % targets.size()];
                const std::string answer = Identify(target.resource);
                if (answer != target.identity) {
                    ++wrong;
                    failures[t].push_back(target.resource + ": " + answer);
                }
            }
        });
    // Find lists walked meanwhile, on the same resource manager.
    std::vector<std::string> finds;
    std::thread finder([&] {
        while (!go)
            std::this_thread::yield();
        for (int round = 0; findUsb && round < kRoundsPerThread; ++round) {
            ViStatus status = VI_SUCCESS;
            ViUInt32 count = 0;
            const std::vector<std::string> usb = find("USB[0-9]*::?*INSTR", status, count);
            if (usb.size() != static_cast<size_t>(kUsbDevices))
                finds.push_back("found " + std::to_string(usb.size()) + " USB instruments");
        }
    });
    go = true;
    for (std::thread &thread : threads)
        thread.join();
    finder.join();

    EXPECT_EQ(wrong, 0);
    for (const auto &list : failures)
        for (const std::string &failure : list)
            ADD_FAILURE() << failure;
    for (const std::string &failure : finds)
        ADD_FAILURE() << failure;
}

TEST_F(VisaThreads, ManyThreadsIdentifyTheirOwnDevicesAtOnce)
{
    requireVxi11("TCPIP0::127.0.110.1::inst0::INSTR");
    StressFrom(Targets(), true);
}

TEST_F(VisaThreads, TheNetworkLibraryToo)
{
    requireVxi11("TCPIP0::127.0.110.1::inst0::INSTR");
    m_visa.close(m_rm);
    m_rm = VI_NULL;
    VisaApi tindraVisa;
    ASSERT_EQ(tindraVisa.load(testsupport::LibraryPath("libtindra-visa.so").c_str()), "");
    m_visa = tindraVisa;
    ASSERT_EQ(m_visa.openDefaultRM(&m_rm), VI_SUCCESS);
    std::vector<Target> network;
    for (const Target &target : Targets())
        if (target.resource.rfind("TCPIP", 0) == 0)
            network.push_back(target);
    StressFrom(network, false);
}

} // namespace
