/*
 * Finds LAN instruments without knowing their addresses. discoverLanResources runs the VXI-11
 * broadcast on a second thread while the calling thread browses mDNS, and one shared Deadline
 * bounds both. It then turns each broadcast address into an inst0 INSTR resource and passes the
 * merged list to sortDiscovered. discoveryWaitMs reads the listening time from the environment.
 */
#include "lan_discovery.h"

#include "deadline.h"
#include "mdns_browse.h"
#include "vxi11_broadcast.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <strings.h>
#include <thread>

namespace qvvisa {
namespace {

// The address of "TCPIP0::a.b.c.d::..." in host order; 0 when it is none.
std::uint32_t addressOf(const std::string &resource) {
    const std::size_t start = resource.find("::");
    if (start == std::string::npos)
        return 0;
    const std::size_t end = resource.find("::", start + 2);
    const std::string text = resource.substr(start + 2, end == std::string::npos ? end : end - start - 2);
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

} // namespace

int discoveryWaitMs(int fallbackMs) {
    const char *text = std::getenv(kDiscoveryWaitEnv);
    if (!text || !*text)
        return fallbackMs;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Trailing text such as "500ms" makes *end non-NUL. An out-of-range value, including a strtol
    // overflow to LONG_MAX, falls back instead of being clamped.
    if (*end != '\0' || value < 0 || value > kMaxDiscoveryWaitMs)
        return fallbackMs;
    return static_cast<int>(value);
}

void sortDiscovered(std::vector<std::string> &resources) {
    std::sort(resources.begin(), resources.end(), [](const std::string &a, const std::string &b) {
        const std::uint32_t left = addressOf(a), right = addressOf(b);
        // Equal addresses, including two 0s, are ordered by text without regard to case.
        return left != right ? left < right : ::strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    // std::unique drops only adjacent repeats. This works because strings equal without regard to
    // case parse to the same address and were sorted side by side.
    resources.erase(std::unique(resources.begin(), resources.end(),
                                [](const std::string &a, const std::string &b) {
                                    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
                                }),
                    resources.end());
}

std::vector<std::string> discoverLanResources(int waitMs) {
    if (waitMs <= 0)
        return {};
    const Deadline deadline = Deadline::afterMs(static_cast<ViUInt32>(waitMs));
    std::vector<std::string> byBroadcast;
    // The lambda writes byBroadcast on the other thread, so the join must come before the loop
    // reads it.
    std::thread broadcast([&] { byBroadcast = broadcastForVxi11(deadline); });
    std::vector<std::string> found = browseMdns(deadline);
    broadcast.join();
    for (const auto &address : byBroadcast)
        found.push_back("TCPIP0::" + address + "::inst0::INSTR");
    sortDiscovered(found);
    return found;
}

} // namespace qvvisa
