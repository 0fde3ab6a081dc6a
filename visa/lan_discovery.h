// LAN instruments found without their addresses, for viFindRsrc: the VXI-11
// broadcast and the mDNS browse run side by side for one bounded wait, then
// their finds are merged into one list.
#pragma once

#include <string>
#include <vector>

namespace qvvisa {

// How long a find that can match TCPIP resources listens, in milliseconds:
// $QVVISA_DISCOVERY_MS when it is a whole number from 0 to kMaxDiscoveryWaitMs
// (0: no discovery at all, nothing is sent), else `fallbackMs`: the LAN
// library's kDefaultDiscoveryWaitMs, or 0 in the lab's library, whose tests
// and demo must never send on the machine's own networks.
constexpr const char *kDiscoveryWaitEnv = "QVVISA_DISCOVERY_MS";
constexpr int kDefaultDiscoveryWaitMs = 1000;
constexpr int kMaxDiscoveryWaitMs = 60000;
int discoveryWaitMs(int fallbackMs);

// What answered within `waitMs`, each resource once, ordered by address
// (numerically) and then by resource string.
std::vector<std::string> discoverLanResources(int waitMs);

// Sorts resources of the form TCPIP<n>::<dotted address>::... by address,
// then by text, and drops repeats (compared without regard to case).
void sortDiscovered(std::vector<std::string> &resources);

} // namespace qvvisa
